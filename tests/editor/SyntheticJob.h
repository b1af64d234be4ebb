#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "ScoreFixtures.h"
#include "core/Spectrogram.h"
#include "core/TranscriptionJob.h"

// Jobs made at test time for the editor's and the window's tests: a spectrogram with its axes
// and statistics, edit times, notes, candidates, beats and the state flags, as the pipeline
// leaves a finished job.
namespace editor_test {

struct SpectrogramSpec {
  int frames = 500;                // 0: a default-constructed spectrogram (no frames, no bins)
  double bins_per_semitone = 4.0;  // 4 gives 352 bins
  double start = 1.0;              // seconds: time of frame 0
  double step = 0.01;              // seconds per frame
  // Amplitude of each cell (bin, frame); null: all 0.
  std::function<float(int bin, int frame)> amplitude;
  // true: knee, ceiling and maximum all equal the largest amplitude (at least 1), so that the
  // colour of an amplitude a is entry trunc(255 a / maximum); false: the statistics the
  // pipeline computes (knee at the 97th, ceiling at the 98th percentile).
  bool linear_display = true;
};

// Frames at start + i * step, exactly `frames` of them; the end time is the time after the last.
Spectrogram MakeSpectrogram(const SpectrogramSpec& spec);

// A rising ramp: amplitude = bin + 1 in every frame.
float RampByBin(int bin, int frame);

struct NoteSpec {
  int key = 40;
  double start = 1.0;
  double end = 1.2;
  double score = 1.0;
  int velocity = 64;
};

struct JobSpec {
  // The beat grid: `bars` whole bars from first_beat, beats `beat_interval` apart.
  score_fixtures::JobSpec beats;
  double first_beat = 1.0;  // seconds
  bool with_spectrogram = true;
  SpectrogramSpec spectrogram;
  // Empty: every 0.1 s over the spectrogram's frames (none without a spectrogram).
  std::vector<double> edit_times;
  std::vector<NoteSpec> notes;
  std::vector<NoteSpec> candidates;
  // The state of a job that the pipeline has finished with; notes are not drawn yet (the editor
  // sets that flag when it draws them).
  bool audio_loaded = true;
  bool spectrogram_loaded = true;
  bool notes_loaded = true;
  bool beats_loaded = true;
  bool finished = true;
  bool notes_drawn = false;
  bool locked = false;
  bool cancelled = false;
};

// The job: title and sheet-music options from spec.beats, processing region = the spectrogram's
// time span (or the beats' without one), spectrograms_ = {&spectrogram_}, the beats analysed.
std::shared_ptr<TranscriptionJob> MakeJob(const JobSpec& spec = JobSpec());

Note MakeNote(const NoteSpec& spec);
// Into the note map (kept when the place is taken, as producers do) and the candidate list.
void AddNote(TranscriptionJob* job, const NoteSpec& spec);
void AddCandidate(TranscriptionJob* job, const NoteSpec& spec);

}  // namespace editor_test
