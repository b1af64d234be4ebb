/*
 * Builds transcription jobs in memory from plain specs, with no audio or analysis. MakeJob lays
 * down beats, then the spectrogram, the time range, edit times, notes and finally the state flags;
 * later steps read what earlier ones set, so the order matters. MakeSpectrogram fills amplitudes
 * from a callback and sets the display range either directly or through CalculateStatistics.
 */
#include "SyntheticJob.h"

#include <algorithm>
#include <cmath>

namespace editor_test {

Spectrogram MakeSpectrogram(const SpectrogramSpec& spec) {
  Spectrogram s;
  if (spec.frames < 1)
    return s;
  s.time_step_ = spec.step;
  // Half a step of slack, so that the frame count does not depend on how the division rounds.
  s.Initialize(spec.start, spec.start + (spec.frames + 0.5) * spec.step, spec.bins_per_semitone);
  // Takes the slack back out: 10 frames of 0.1 s from 0 are initialized up to 1.05, but end at
  // 1.0.
  s.end_time_ = spec.start + spec.frames * spec.step;
  for (int b = 0; b < s.frequency_count_; ++b) {
    for (int t = 0; t < s.time_count_; ++t)
      s.amplitudes_[b][t] = spec.amplitude ? spec.amplitude(b, t) : 0.0f;
  }
  s.name_ = QStringLiteral("Synthetic");
  if (spec.linear_display) {
    float min = s.amplitudes_[0][0];
    float max = min;
    for (const auto& row : s.amplitudes_) {
      for (float v : row) {
        min = std::min(min, v);
        max = std::max(max, v);
      }
    }
    s.min_ = min;
    // At least 1, so an all-zero spectrogram still has a range above its minimum.
    s.max_ = std::max(max, 1.0f);
    s.percentile_ = 100.0f;
    s.ceiling_percentile_ = 100.0f;
    s.percentile_value_ = s.max_;
    s.ceiling_value_ = s.max_;
    s.statistics_valid_ = true;
  } else {
    s.percentile_ = 97.0f;
    s.ceiling_percentile_ = 98.0f;
    s.CalculateStatistics();
  }
  return s;
}

// Brightness depends on the bin alone; the + 1 keeps bin 0 above zero.
float RampByBin(int bin, int) {
  return static_cast<float>(bin + 1);
}

Note MakeNote(const NoteSpec& spec) {
  Note note;
  note.key_ = spec.key;
  note.start_ = spec.start;
  note.end_ = spec.end;
  note.score_ = spec.score;
  note.velocity_ = spec.velocity;
  return note;
}

void AddNote(TranscriptionJob* job, const NoteSpec& spec) {
  // The key repeats the note's own start and key, start first, so the two must agree.
  job->notes_.emplace(std::make_pair(spec.start, spec.key), InteractiveNote(MakeNote(spec)));
}

void AddCandidate(TranscriptionJob* job, const NoteSpec& spec) {
  job->candidates_.emplace_back(MakeNote(spec));
}

std::shared_ptr<TranscriptionJob> MakeJob(const JobSpec& spec) {
  std::shared_ptr<TranscriptionJob> job = score_fixtures::MakeJob(spec.beats);
  // Shifted before Finish, so that it works on the final beat times.
  for (Beat& beat : job->beats_)
    beat.time_ += spec.first_beat;
  score_fixtures::Finish(job.get());

  if (spec.with_spectrogram) {
    job->spectrogram_ = MakeSpectrogram(spec.spectrogram);
    // Points into the job itself, so the entry is valid just as long as this job object lives.
    job->spectrograms_.push_back(&job->spectrogram_);
    job->start_time_ = job->spectrogram_.start_time_;
    job->stop_time_ = job->spectrogram_.end_time_;
  } else if (!job->beats_.empty()) {
    job->start_time_ = job->beats_.front().time_;
    job->stop_time_ = job->beats_.back().time_;
  }
  job->duration_ = job->stop_time_ - job->start_time_;

  job->edit_times_ = spec.edit_times;
  if (job->edit_times_.empty() && spec.with_spectrogram && job->spectrogram_.time_count_ > 0) {
    // Whole tenths from the first frame on, computed from an integer count so they stay exact.
    const double first = job->spectrogram_.start_time_;
    // The start of the last frame, not the end of the range: 11 frames of 0.05 s from 0 give 0.5,
    // while end_time_ is 0.55.
    const double last = first + (job->spectrogram_.time_count_ - 1) * job->spectrogram_.time_step_;
    // The 1e-9 keeps a final tenth that rounds up, as 3 * 0.1 lands just above 0.3 in doubles; the
    // rounding to milliseconds then removes that excess.
    for (int i = 0; first + i * 0.1 <= last + 1e-9; ++i)
      job->edit_times_.push_back(std::round((first + i * 0.1) * 1000.0) / 1000.0);
  }
  for (const NoteSpec& note : spec.notes)
    AddNote(job.get(), note);
  for (const NoteSpec& candidate : spec.candidates)
    AddCandidate(job.get(), candidate);

  job->audio_loaded_ = spec.audio_loaded;
  // Without a spectrogram the flag stays false, whatever the spec asks.
  job->spectrogram_loaded_ = spec.spectrogram_loaded && spec.with_spectrogram;
  job->notes_loaded_ = spec.notes_loaded;
  job->beats_loaded_ = spec.beats_loaded;
  job->finished_ = spec.finished;
  job->notes_drawn_ = spec.notes_drawn;
  // A cancelled job is locked too, even when the spec leaves locked unset.
  job->locked_ = spec.locked || spec.cancelled;
  job->cancelled_ = spec.cancelled;
  return job;
}

}  // namespace editor_test
