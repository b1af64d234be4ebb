#pragma once

#include <QString>
#include <mutex>

// The log of the run: one line per step, written to a file in the per-user data folder and kept
// in memory as the usage report. Lines are not stored in clear: each plain line
// "<milliseconds since the epoch>: <text>" (a line feed in the text written as the two
// characters backslash and "n") is scrambled byte by byte and written as standard Base64 with
// padding, followed by a line feed.
//
// The scrambling is part of the format that the receiver of the reports reads. Byte i of the
// plain line's UTF-8 bytes is rotated left, within its 8 bits, by kRotations[i % kRotationCycle]:
//
//   position i mod 6:   0  1  2  3  4  5
//   left rotation:      3  6  1  5  2  7
//
// Unscrambling rotates each byte right by the same amount. There is no key and no check value:
// the scrambling only keeps the text from being read at a glance.
//
// Every operation may be called from any thread; one mutex serialises them, so lines never
// interleave and the file and the in-memory text receive them in the same order.
//
// Runs at the same time (with one home folder) share the file without damaging each other's
// lines: only a run that finds no other run holding the file empties it, and every line is
// appended with a single write, so each run's lines stay whole and in order.
class RunLog {
 public:
  static constexpr int kRotationCycle = 6;
  static const int kRotations[kRotationCycle];

  // "1" or "0": how a line writes a switch.
  static QString Flag(bool value) { return value ? QStringLiteral("1") : QStringLiteral("0"); }

  RunLog() = default;
  ~RunLog();
  RunLog(const RunLog&) = delete;
  RunLog& operator=(const RunLog&) = delete;

  // Opens `path` for appending, readable and writable by its owner only, and empties it unless
  // another run has it open; a file open before is replaced. False when the file cannot be
  // opened: the log then stays closed (or keeps the file it had).
  bool Open(const QString& path);
  // Appends one line and flushes it to the file. Dropped while the log is closed.
  void LogStep(const QString& text);
  // Frees the stream and the file; later lines are dropped.
  void Close();
  bool IsOpen() const;
  // Every line written in this run, each with its line feed: the same bytes as the file.
  QString Text() const;

  // The Base64 text of the scrambled UTF-8 bytes of `text`; position 0 is the first byte.
  static QString Encode(const QString& text);

 private:
  void CloseFile();  // with log_mutex_ held

  mutable std::mutex log_mutex_;
  int fd_ = -1;  // the open log file, with a shared lock on it for as long as it is open
  QString run_log_;
};
