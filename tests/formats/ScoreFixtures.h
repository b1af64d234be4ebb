#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "core/TranscriptionJob.h"

// Small jobs for the score builder's tests: a beat grid of whole bars, beats 0.5 s apart (unless
// given) from time 0 (tempo 120, key C major, signature on the first beat, as the key and tempo
// analysis leaves them), and notes added by hand.
namespace score_fixtures {

struct JobSpec {
  QString title;
  int bars = 1;
  int beats_per_bar = 4;
  int denominator = 4;
  int smallest_note_divisions = 4;
  bool treble = true;
  bool bass = false;
  double beat_interval = 0.5;  // seconds
};

// The job with its beats; call Finish after changing beats_.
std::unique_ptr<TranscriptionJob> MakeJob(const JobSpec& spec);
void AddNote(TranscriptionJob* job, int key, double start, double end);
// Rebuilds the beat bookkeeping after the beats were edited.
void Finish(TranscriptionJob* job);

// The jobs with a hand-written expected document in golden/<name>.musicxml.
struct GoldenCase {
  const char* name;
  std::function<std::unique_ptr<TranscriptionJob>()> make;
};
const std::vector<GoldenCase>& GoldenCases();

}  // namespace score_fixtures
