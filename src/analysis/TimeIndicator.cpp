/*
 * Turns a spectrogram into onset times in three steps: a frame gap per bin, an onset strength per
 * frame, then the peaks of the strengths. Calculate drives them in that order, since the strengths
 * read the gaps and the window lengths in frames. job_ is set only while it runs, so
 * CalculateFramesGap and CalculateDelta depend on being called from it.
 */
#include "TimeIndicator.h"

#include <algorithm>

#include "OnsetDetection.h"
#include "core/RunMultithread.h"
#include "core/TranscriptionJob.h"

namespace {

constexpr double kMaxEditGap = 0.12;  // seconds between edit times of a job without notes
// Frames per work item: one frame is too little work to be worth handing out on its own.
constexpr int kFramesPerItem = 64;

}  // namespace

TimeIndicator::TimeIndicator() = default;

void TimeIndicator::Calculate(TranscriptionJob* job) {
  if (job->cancelled_)
    return;
  job_ = job;
  deltas_.clear();
  bin_gaps_.clear();
  const Spectrogram& s = job->spectrogram_;
  const double step = s.time_step_;
  before_frames_ = onsets::FramesFor(before_window_, step);
  after_frames_ = onsets::FramesFor(after_window_, step);
  smooth_frames_ = onsets::FramesFor(smooth_window_, step);
  CalculateFramesGap();

  // Sized before the workers start: each writes only its own frames' elements, and the vector must
  // not reallocate under them.
  deltas_.resize(s.time_count_, 0.0);
  const int frames = s.time_count_;
  // Rounded up, so 1000 frames make 16 items, the last holding frames 960 to 999.
  RunMultithread runner((frames + kFramesPerItem - 1) / kFramesPerItem, job->thread_count_,
                        [this, frames](int item, int) {
                          const int end = std::min(frames, (item + 1) * kFramesPerItem);
                          for (int frame = item * kFramesPerItem; frame < end; ++frame)
                            CalculateDelta(frame);
                        });
  // Direct, so a message is passed on in the thread that emits it, without waiting for an event
  // loop while Run is under way.
  connect(&runner, &RunMultithread::Message, this, &TimeIndicator::Message, Qt::DirectConnection);
  runner.Run();

  onsets::Settings settings;
  settings.before_frames = before_frames_;
  settings.after_frames = after_frames_;
  settings.smooth_frames = smooth_frames_;
  settings.peak_threshold = peak_threshold_;
  for (int frame : onsets::Frames(deltas_, settings)) {
    job->edit_times_.push_back(s.times_[frame]);
    job->indicator_times_.push_back(s.times_[frame]);
  }
  if (job->edit_times_.empty() && !s.times_.empty()) {
    const double t = s.times_[s.time_count_ > 1 ? 1 : 0];
    job->indicator_times_.push_back(t);
    job->edit_times_.push_back(t);
  }
  job_ = nullptr;
}

void TimeIndicator::CalculateFramesGap() {
  const Spectrogram& s = job_->spectrogram_;
  const std::vector<int> gaps =
      onsets::BinGaps(s.frequencies_, s.q_, s.time_step_, gap_constant_, gap_bandwidth_limit_);
  bin_gaps_.insert(bin_gaps_.end(), gaps.begin(), gaps.end());
}

void TimeIndicator::CalculateDelta(int frame) {
  deltas_[frame] = onsets::Strength(job_->spectrogram_.amplitudes_, bin_gaps_, frame,
                                    before_frames_, after_frames_);
}

void TimeIndicator::RecalculateIndicatorTimes(TranscriptionJob* job) {
  // A gap of 0.30 s needs at least two times added, as one would leave 0.15 s; indicator_times_
  // stays as it was.
  job->edit_times_ = onsets::SubdivideGaps(job->edit_times_, kMaxEditGap);
}
