#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <vector>

#include "IcdtRecord.h"
#include "Messages.h"

class TranscriptionJob;

// Reads and writes the program's data file (".icdt"): a big-endian int32 version followed, for
// versions 6 and 7, by the job record in the binary record form; versions 3 to 5 hold an older
// stream of scaled integers (read only). A short-lived object per read, write or upload.
//
// A damaged file is rejected whole (message 4, job cancelled) before anything reaches the job;
// every count and size is checked against the bytes the file still holds before anything is
// allocated for it. Loading never processes the stored samples again.
class Icdt : public QObject {
  Q_OBJECT
 public:
  static constexpr int kCurrentVersion = 7;
  static constexpr int kOldestVersion = 3;
  static constexpr int kAmplitudeLevels = 255;  // stored levels run from 0 to 255

  // Writes the job to its icdt_filename_ (creating the folder) through a temporary file that
  // replaces the old one only when everything was written. False on any failure; the previous
  // file is then left as it was. Emits nothing.
  bool Write(const TranscriptionJob& job);
  // Fills the record from the job (fields 40 and 41 stay at their defaults).
  void SetIcdt(const TranscriptionJob& job, ivorycanvas::Icdt* record) const;
  // Reads a data file of any version into a fresh job and clears find_notes_. Failures are
  // reported through Message and cancel the job: 23 (cannot open), 5 (newer than 7), 4 (damaged,
  // shorter than its version number, or older than version 3); versions below 7 show 6 first.
  void Read(const QString& path, TranscriptionJob* job);
  // Read on the whole content of a file already in memory (what Read does once it has the
  // bytes); the fuzzers use it directly.
  void ReadBytes(const ivorycanvas::ByteVector& bytes, TranscriptionJob* job);
  // A file of versions 3 to 5 from its start, the whole file read again. Read hands such a file
  // over without opening it twice.
  void OldRead(const QString& path, TranscriptionJob* job);
  // Message 4 with an empty text, then cancels the job.
  void BadFile(TranscriptionJob* job);

  // The version number read by the last Read (0 before).
  int file_version() const { return file_version_; }
  int current_version() const { return kCurrentVersion; }

  // One byte per cell on a log scale of kAmplitudeLevels levels from min to max: rows of
  // amps [frequency][time] in order, each as long as the first row.
  static void Flatten2dAmps(const std::vector<std::vector<float>>& amps, float min, float max,
                            ivorycanvas::ByteVector* levels);
  // The reverse; false (amps untouched) unless levels has frequencies x frames bytes.
  static bool Unflatten2dAmps(int frequencies, int frames, const ivorycanvas::ByteVector& levels,
                              float min, float max, std::vector<std::vector<float>>* amps);
  // Every row in order, each value truncated toward zero (saturated to the int16 range); every
  // row as long as the first.
  static std::vector<int16_t> Flatten2dVector(const std::vector<std::vector<float>>& rows);
  // False (rows untouched) unless values has rows x columns entries.
  static bool Unflatten2dVector(int rows, int columns, const std::vector<int16_t>& values,
                                std::vector<std::vector<float>>* out);

 signals:
  void Message(Messages::Message message, QString additional = QString());

 private:
  // The record form after the version number: false for a damaged file (nothing copied).
  bool ReadRecordForm(const ivorycanvas::ByteVector& body, TranscriptionJob* job);
  // Message 6, then the stream form from the start of the file (BadFile when damaged).
  void OldReadBytes(const ivorycanvas::ByteVector& bytes, TranscriptionJob* job);
  // The stream form: false for a damaged file (nothing copied).
  bool ReadStreamForm(const ivorycanvas::ByteVector& bytes, TranscriptionJob* job);

  int file_version_ = 0;
};
