#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "core/TranscriptionJob.h"

// A small finished job written as a data file with the program's own writer, for the runs that
// start from a data file: 4 s of stereo audio at 22050 Hz (a quiet C major chord), a main
// spectrogram at 1 bin per semitone and 50 ms steps, two bars of 4/4 at 120 per minute in C
// major (beats 0.5 s apart from 0 s), and five notes.
namespace data_file_fixture {

struct Spec {
  QString title = QStringLiteral("Data File Fixture");
  bool beats = true;        // false: the file holds no beats
  bool spectrogram = true;  // false: saved compact
  double seconds = 4.0;     // the audio's length
};

std::unique_ptr<TranscriptionJob> MakeJob(const Spec& spec);
// Writes the job to `path` (folders created); false when it could not be written.
bool Write(TranscriptionJob* job, const QString& path);
// MakeJob then Write; returns the path, or an empty text on failure.
QString WriteFile(const Spec& spec, const QString& path);

// What a read-back must match: the notes (key, start, end, velocity) in map order and the beats
// (number, time, signature, tempo, key) in order.
struct Content {
  std::vector<std::vector<double>> notes;
  std::vector<std::vector<double>> beats;
  bool operator==(const Content& o) const { return notes == o.notes && beats == o.beats; }
};
Content ContentOf(const TranscriptionJob& job);

}  // namespace data_file_fixture
