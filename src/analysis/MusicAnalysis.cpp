#include "MusicAnalysis.h"

#include <array>
#include <cmath>
#include <vector>

#include "KeyNoteNames.h"
#include "core/TranscriptionJob.h"

namespace {

// A tempo mark is written only for changes larger than this fraction of the marked tempo.
constexpr double kTempoChangeFraction = 0.2;

}  // namespace

void MusicAnalysis::Calculate(TranscriptionJob* job) {
  CalculateKeySignature(job);
  CalculateMajorTempos(job);
  job->beats_analyzer_.Set(job->beats_);
}

void MusicAnalysis::CalculateKeySignature(TranscriptionJob* job) {
  // The key lives on the first beat; a job without beats has nowhere to put it.
  if (job->beats_.empty()) {
    return;
  }
  std::vector<Note> notes;
  job->GetNotes(&notes);
  std::array<int, 12> histogram{};
  for (const Note& note : notes) {
    if (note.key_ >= 0) {
      ++histogram[note.key_ % 12];
    }
  }

  const KeyNoteNames names;
  int best_key = names.keys_.front();
  int best_cost = -1;
  for (const int key : names.keys_) {
    int cost = 0;
    for (const int pitch : names.MissingPitches(key)) {
      cost += histogram[pitch];
    }
    if (best_cost < 0 || cost < best_cost) {
      best_key = key;
      best_cost = cost;
    }
  }
  job->beats_.front().key_ = best_key;
}

void MusicAnalysis::CalculateMajorTempos(TranscriptionJob* job) {
  BeatsAnalyzer& analyzer = job->beats_analyzer_;
  analyzer.Set(job->beats_);
  if (job->beats_.empty()) {
    return;
  }
  double current = analyzer.CalculatedTempo(job->beats_.front());
  job->beats_.front().tempo_ = static_cast<int>(current + 0.5);
  for (Beat& beat : job->beats_) {
    const double tempo = analyzer.CalculatedTempo(beat);
    if (current > 0.0 && std::abs(tempo - current) / current > kTempoChangeFraction) {
      beat.tempo_ = static_cast<int>(tempo + 0.5);
      current = tempo;
    }
  }
}
