#include "Notes.h"

#include <QMutexLocker>
#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "core/Check.h"
#include "core/Keyboard.h"
#include "core/RunMultithread.h"
#include "core/Spectrogram.h"
#include "core/TranscriptionJob.h"
#include "nn/AllInWindowNet.h"

namespace {

constexpr double kCandidateThreshold = 0.02;
constexpr double kNoteThreshold = 0.5;
// The network scales each window to its own range, so a window without energy that a note could
// come from would have its dither or noise floor lifted into notes. Amplitudes in the units of
// the 16-bit samples: the quietest windows of real playing peak above 25 (soft notes in a piece
// peaking at -26 dBFS), white noise at -60 dBFS below 7 and 16-bit dithered silence below 1.
constexpr float kSilentWindowPeak = 10.0f;
// Candidates of one key closer than this are one note found twice.
constexpr double kDuplicateSeconds = 0.13;
// Longest gap between edit times after subdivision.
constexpr double kLongestEditGap = 0.08;
// Frames from a note's start that its velocity is read from.
constexpr int kVolumeFrames = 15;
constexpr double kVolumePerAmplitude = 0.011627197265625;  // 381 / 32768
constexpr double kVolumeOffset = 32.5;
constexpr int kMaxVelocity = 127;

// Bin whose centre lies nearest to f: the scan upward stops where the distance grows again, so
// an exact tie between neighbours goes to the upper one. -1 without bins.
int NearestBin(const std::vector<double>& frequencies, double f) {
  if (frequencies.empty()) {
    return -1;
  }
  for (size_t i = 1; i < frequencies.size(); ++i) {
    if (std::abs(frequencies[i] - f) > std::abs(frequencies[i - 1] - f)) {
      return static_cast<int>(i - 1);
    }
  }
  return static_cast<int>(frequencies.size() - 1);
}

}  // namespace

Notes::Notes()
    : network_factory_([this] {
        // Every worker's network of a run is a copy of one, so that they share the kernel
        // spectra.
        if (!prototype_)
          prototype_ = std::make_shared<AllInWindowNet>(window_frames_, frames_per_unit_,
                                                        context_before_, context_after_);
        // Held by pointer so that the std::function stays copyable; each instance still
        // serves one worker only.
        auto net = std::make_shared<AllInWindowNet>(*prototype_);
        return Network([net](const Tensor& input) { return net->Process(input); });
      }) {}

Notes::Notes(NetworkFactory factory) : network_factory_(std::move(factory)) {}

int Notes::ColumnFrame(int s, int j) const {
  const int column_frames = frames_per_unit_ / 3;
  return s + static_cast<int>(frames_per_unit_ * context_before_ + 0.5 + (j + 0.5) * column_frames);
}

void Notes::GetNotes(TranscriptionJob* job) {
  job_ = job;
  if (job->cancelled_) {
    return;
  }
  IVC_CHECK(network_factory_ != nullptr);
  CalculateNoteFrames();
  const int windows = static_cast<int>(job->window_starts_.size());
  emit ProgressUpdate(job, JobTasks::kFindNotes, 0, windows);

  // One network per worker: a network call changes the network's own scratch state.
  for (int w = 0; w < job->thread_count_; ++w) {
    nets_.push_back(network_factory_());
  }
  {
    RunMultithread runner(windows, job->thread_count_, [this](int window, int worker) {
      GetNoteGroupCandidates(window, worker);
    });
    connect(&runner, &RunMultithread::ProgressUpdate, this, &Notes::MultithreadUpdate,
            Qt::DirectConnection);
    connect(&runner, &RunMultithread::Message, this, &Notes::Message, Qt::DirectConnection);
    runner.Run();
  }
  nets_.clear();
  prototype_.reset();

  SetNoteEditTimes();
  // Key, then time: the windows arrive in thread order, and everything below depends on the
  // order of the list.
  std::sort(job->candidates_.begin(), job->candidates_.end(),
            [](const InteractiveNote& a, const InteractiveNote& b) {
              return a.key_ != b.key_ ? a.key_ < b.key_ : a.start_ < b.start_;
            });
  RemoveDuplicateCandidates();
  EstimateNoteVolumes();

  for (const InteractiveNote& candidate : job->candidates_) {
    if (candidate.score_ >= kNoteThreshold) {
      job->note_list_.push_back(candidate);
    }
  }
  std::sort(job->note_list_.begin(), job->note_list_.end(), SortNotesByStartTimeAndKey);
  double previous = -1.0;
  for (const Note& note : job->note_list_) {
    if (note.start_ != previous) {
      job->note_start_times_.push_back(note.start_);
    }
    previous = note.start_;
  }
  for (const Note& note : job->note_list_) {
    job->InsertNote(InteractiveNote(note));
  }
  job_ = nullptr;
}

void Notes::CalculateNoteFrames() {
  std::vector<int>& starts = job_->window_starts_;
  starts.clear();
  const int frames = job_->spectrogram_.time_count_;
  const int step = window_frames_ - (context_before_ + context_after_) * frames_per_unit_;
  IVC_CHECK(step > 0);
  int s = -context_before_ * frames_per_unit_;
  do {
    starts.push_back(s);
    s += step;
  } while (s < frames);
}

void Notes::GetNoteGroupCandidates(int window, int worker) {
  if (job_->cancelled_) {
    return;
  }
  IVC_CHECK(worker >= 0 && worker < static_cast<int>(nets_.size()));
  Tensor input = GetInput(window);
  float peak = 0.0f;
  for (const std::vector<float>& row : input.data_[0])
    for (const float v : row)
      peak = std::max(peak, v);
  if (!(peak >= kSilentWindowPeak))
    return;  // nothing in it can be a note
  const Tensor output = nets_[worker](std::move(input));
  AddCandidatesFromNetOutput(output.data_, window);
}

Tensor Notes::GetInput(int window) const {
  const Spectrogram& spectrogram = job_->spectrogram_;
  const int s = job_->window_starts_.at(window);
  Tensor input({1, window_bins_, window_frames_});
  const int rows = std::min<int>(window_bins_, static_cast<int>(spectrogram.amplitudes_.size()));
  for (int r = 0; r < rows; ++r) {
    const std::vector<float>& row = spectrogram.amplitudes_[r];
    const int frames = std::min<int>(spectrogram.time_count_, static_cast<int>(row.size()));
    const int first = std::max(0, -s);
    const int last = std::min(window_frames_, frames - s);  // exclusive
    std::vector<float>& out = input.data_[0][r];
    for (int col = first; col < last; ++col) {
      out[col] = row[s + col];
    }
  }
  return input;
}

void Notes::AddCandidatesFromNetOutput(const std::vector<std::vector<std::vector<float>>>& output,
                                       int window) {
  IVC_CHECK(!output.empty() && output[0].size() >= static_cast<size_t>(Keyboard::kKeyCount));
  const std::vector<std::vector<float>>& scores = output[0];
  size_t columns = scores[0].size();
  for (int k = 1; k < Keyboard::kKeyCount; ++k) {
    columns = std::min(columns, scores[k].size());
  }
  const std::vector<double>& times = job_->spectrogram_.times_;
  const int s = job_->window_starts_.at(window);

  std::vector<InteractiveNote> found;
  for (size_t j = 0; j < columns; ++j) {
    const int frame = ColumnFrame(s, static_cast<int>(j));
    if (frame < 0) {
      continue;
    }
    if (frame >= static_cast<int>(times.size())) {
      break;
    }
    for (int k = 0; k < Keyboard::kKeyCount; ++k) {
      const double score = scores[k][j];
      if (score >= kCandidateThreshold) {
        Note note;
        note.key_ = k;
        note.start_ = times[frame];
        note.frequency_ = Keyboard::key_freqs_[k];
        note.score_ = score;
        found.emplace_back(note);
      }
    }
  }
  QMutexLocker lock(&candidates_mutex_);
  job_->candidates_.insert(job_->candidates_.end(), found.begin(), found.end());
}

void Notes::SetNoteEditTimes() {
  std::vector<double>& edit_times = job_->edit_times_;
  edit_times.clear();
  for (const InteractiveNote& candidate : job_->candidates_) {
    edit_times.push_back(candidate.start_);
  }
  std::sort(edit_times.begin(), edit_times.end());
  edit_times.erase(std::unique(edit_times.begin(), edit_times.end()), edit_times.end());
  CreateAdditionalEditTimes(job_);
}

void Notes::RemoveDuplicateCandidates() {
  std::vector<InteractiveNote>& c = job_->candidates_;
  size_t i = 0;
  size_t first = 0;
  size_t last = 0;  // inclusive end of the key group of candidate i
  bool in_group = false;
  while (i < c.size()) {
    if (!in_group || i > last || c[i].key_ != c[first].key_) {
      first = last = i;
      while (last + 1 < c.size() && c[last + 1].key_ == c[i].key_) {
        ++last;
      }
      in_group = true;
    }
    bool removed_examined = false;
    for (size_t j = first; j <= last; ++j) {
      if (j == i || std::abs(c[i].start_ - c[j].start_) > kDuplicateSeconds) {
        continue;
      }
      if (c[i].score_ >= c[j].score_) {
        c.erase(c.begin() + static_cast<std::ptrdiff_t>(j));
        // A partner before the examined candidate moves it down one place; the candidate that
        // slides into its old place still gets its own turn.
        if (j < i) {
          --i;
        }
      } else {
        c.erase(c.begin() + static_cast<std::ptrdiff_t>(i));
        removed_examined = true;
      }
      --last;
      break;
    }
    if (!removed_examined) {
      ++i;
    }
  }
}

void Notes::EstimateNoteVolumes() {
  int loudest = 0;
  for (InteractiveNote& candidate : job_->candidates_) {
    candidate.velocity_ = EstimateNoteVolume(candidate, job_->spectrogram_);
    loudest = std::max(loudest, candidate.velocity_);
  }
  if (loudest > kMaxVelocity) {
    job_->volume_scale_ = static_cast<double>(kMaxVelocity) / loudest;
    for (InteractiveNote& candidate : job_->candidates_) {
      candidate.velocity_ = static_cast<int>(candidate.velocity_ * job_->volume_scale_ + 0.5);
    }
  }
}

void Notes::CreateAdditionalEditTimes(TranscriptionJob* job) {
  std::vector<double>& times = job->edit_times_;
  if (times.empty()) {
    times.push_back(job->start_time_);
  }
  // A stop time at or before the only edit time would leave the list unsorted.
  if (times.size() < 2 && job->stop_time_ > times.front()) {
    times.push_back(job->stop_time_);
  }
  std::vector<double> result;
  result.reserve(times.size());
  result.push_back(times.front());
  double last = times.front();
  for (size_t i = 1; i < times.size(); ++i) {
    const double t = times[i];
    double d = t - last;
    long long n = 1;
    // An infinite gap would never shrink below the limit.
    while (std::isfinite(d) && d > kLongestEditGap) {
      d *= 0.5;
      n *= 2;
    }
    double point = last;
    for (long long p = 1; p < n; ++p) {
      point += d;
      result.push_back(point);
    }
    result.push_back(t);
    last = t;
  }
  times = std::move(result);
}

void Notes::MultithreadUpdate(int finished) {
  emit ProgressUpdate(job_, JobTasks::kFindNotes, finished,
                      static_cast<int>(job_->window_starts_.size()));
}

int EstimateNoteVolume(const Note& note, const Spectrogram& spectrogram) {
  // Frames as doubles first: a note far outside the spectrogram must not overflow an int.
  const double start_frame =
      std::trunc((note.start_ - spectrogram.start_time_) / spectrogram.time_step_);
  float loudest = 0.0f;
  if (start_frame < spectrogram.time_count_ && start_frame + kVolumeFrames > 0) {
    const int t0 = static_cast<int>(start_frame);
    const int end = std::min(t0 + kVolumeFrames, spectrogram.time_count_);
    for (const double f : {note.frequency_, 2.0 * note.frequency_}) {
      const int bin = NearestBin(spectrogram.frequencies_, f);
      if (bin < 0 || bin >= static_cast<int>(spectrogram.amplitudes_.size())) {
        continue;
      }
      const std::vector<float>& row = spectrogram.amplitudes_[bin];
      const int row_end = std::min(end, static_cast<int>(row.size()));
      for (int t = std::max(t0, 0); t < row_end; ++t) {
        loudest = std::max(loudest, row[t]);
      }
    }
  }
  // Bounded before the conversion so that a damaged amplitude cannot overflow the velocity.
  const double velocity = std::min(loudest * kVolumePerAmplitude + kVolumeOffset, 1e9);
  return static_cast<int>(velocity);
}

bool sort_inote_by_key_idx(const InteractiveNote& a, const InteractiveNote& b) {
  return a.key_ < b.key_;
}

bool sort_by_key_idx(const Note& a, const Note& b) {
  return a.key_ < b.key_;
}

bool SortNotesByStartTimeAndKey(const Note& a, const Note& b) {
  return a.start_ != b.start_ ? a.start_ < b.start_ : a.key_ < b.key_;
}

bool sort_by_score(const Note& a, const Note& b) {
  return a.score_ < b.score_;
}

bool CudaIsAvailable() {
  return false;
}
