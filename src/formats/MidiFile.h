#pragma once

#include <QByteArray>
#include <cstdint>
#include <string>
#include <vector>

#include "MidiEventList.h"

// A Standard MIDI File in memory: its tracks of events in absolute ticks, and the timing
// division of its header. Writes format 0 (one track) or 1 (several); reads formats 0, 1 and 2,
// metrical (ticks per quarter note) or SMPTE (frames per second x ticks per frame) division.
//
// The reader checks every length against the bytes that remain (variable-length quantities of
// at most four bytes, chunk sizes, running status, meta and sysex lengths, a tempo of 0) and
// rejects a damaged file whole: afterwards the file is empty.
class MidiFile {
 public:
  enum class ReadStatus { kOk, kOpenError, kDamaged };

  // An empty file for writing: one track (track 0), 120 ticks per quarter note.
  MidiFile();
  // Reads the file (its name as UTF-8); see status().
  explicit MidiFile(const std::string& filename);

  ReadStatus read(const std::string& filename);
  ReadStatus readBytes(const QByteArray& bytes);
  ReadStatus status() const { return status_; }

  // Events are given and kept in absolute ticks; deltas exist only in the written bytes.
  void absoluteTicks() {}
  void setTicksPerQuarterNote(int ticks);  // 1..0x7FFF; metrical division
  int getTicksPerQuarterNote() const { return ticks_per_quarter_; }
  bool isSmpte() const { return smpte_frames_ != 0; }
  int getFormat() const { return format_; }

  int addTrack();  // appends an empty track and returns its index
  int getTrackCount() const { return static_cast<int>(tracks_.size()); }
  MidiEventList& operator[](int track) { return tracks_[static_cast<size_t>(track)]; }
  const MidiEventList& operator[](int track) const { return tracks_[static_cast<size_t>(track)]; }

  // Meta event FF 58: numerator, denominator as a power of two (a denominator that is not a
  // power of two is written as the next lower one), MIDI clocks per click, 32nds per quarter.
  void addTimeSignature(int track, int64_t tick, int numerator, int denominator,
                        int clocks_per_click, int thirty_seconds_per_quarter);
  // Meta event FF 51 for a tempo in quarter notes per minute, as microseconds per quarter
  // clamped to what the event holds (1..0xFFFFFF); a tempo that is not positive or not finite is
  // written as the slowest one.
  void addTempo(int track, int64_t tick, double bpm);
  // Channel 0..15, key and velocity 0..127 (out-of-range values are clamped). addNoteOff writes
  // status 0x8n.
  void addNoteOn(int track, int64_t tick, int channel, int key, int velocity);
  void addNoteOff(int track, int64_t tick, int channel, int key, int velocity);

  // Orders each track by tick; at equal ticks note-offs come first, so a note that ends where
  // the same key starts again does not cut off the new note. Otherwise the order is kept.
  void sortTracks();

  // The file's bytes: header, then every track with deltas, without running status, ending with
  // an end-of-track event. Empty when a tick is negative, out of order or a delta is too large
  // for the format (call sortTracks first).
  QByteArray toBytes() const;
  // Writes toBytes() through a save file, so a failed write leaves an older file intact. False
  // when the bytes cannot be formed or the file cannot be written.
  bool write(const std::string& filename) const;

  // Sets every event's time in seconds from the tempo events of all tracks (500000 us per
  // quarter note until the first one), or from the SMPTE division.
  void doTimeAnalysis();
  // Within each track, links every note-off to the earliest unlinked note-on of the same channel
  // and key before it, and sets both events' durations.
  void linkNotePairs();

 private:
  void Clear();
  ReadStatus Parse(const QByteArray& bytes);
  void AddEvent(int track, int64_t tick, std::vector<uint8_t> bytes);

  std::vector<MidiEventList> tracks_;
  int format_ = 0;
  int ticks_per_quarter_ = 120;  // metrical division, or ticks per frame when SMPTE
  int smpte_frames_ = 0;         // 24, 25, 29 (29.97 drop frame) or 30; 0 = metrical
  ReadStatus status_ = ReadStatus::kOk;
};
