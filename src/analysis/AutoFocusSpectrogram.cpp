#include "AutoFocusSpectrogram.h"

#include <algorithm>
#include <memory>
#include <new>

#include "QMap.h"
#include "ResonatorBank.h"
#include "core/Check.h"
#include "core/RunMultithread.h"
#include "core/Spectrogram.h"
#include "core/TranscriptionJob.h"

namespace {

constexpr double kMainQ = 12.0;
constexpr double kPreviewQ = 5.0;
constexpr double kPreviewStep = 0.005;  // seconds
constexpr double kQMapStep = 0.1;       // seconds
constexpr int kPasses = 2;

// Bins per work item: the group whose items, spread over the threads, end soonest. A wider group
// costs less per bin (its divisions overlap): a group of 8, 16 and 24 bins costs about 14, 18 and
// 19 units. (A group of 4 costs about 18, more than one of 8, so it never pays.)
int BandsPerItem(int bands, int threads) {
  if (threads < 1)
    return kResonatorLanes;
  static constexpr int kLanes[] = {8, 16, 24};
  static constexpr int kGroupCost[] = {14, 18, 19};
  int best = kResonatorLanes;
  long best_cost = -1;
  for (int i = 0; i < 3; ++i) {
    const long items = (bands + kLanes[i] - 1) / kLanes[i];
    const long cost = (items + threads - 1) / threads * kGroupCost[i];
    if (best_cost < 0 || cost < best_cost) {
      best = kLanes[i];
      best_cost = cost;
    }
  }
  return best;
}

// The narrowest group that holds `count` bins.
int LanesFor(int count) {
  return count <= 4 ? 4 : count <= 8 ? 8 : count <= 16 ? 16 : 24;
}

}  // namespace

AutoFocusSpectrogram::AutoFocusSpectrogram(const Messages& messages) : messages_(messages) {}

void AutoFocusSpectrogram::Calculate(TranscriptionJob* job) {
  if (job->cancelled_)
    return;
  job_ = job;
  InitializeSpectrograms();
  CalculateQMap();
  CalculateAmplitudes();
  job->spectrogram_loaded_ = true;
  job_ = nullptr;
}

void AutoFocusSpectrogram::Recalculate(TranscriptionJob* job) {
  if (job->cancelled_)
    return;
  job_ = job;
  // Into a new matrix: the window may still be drawing the main spectrogram it was given.
  auto display = std::make_shared<Spectrogram>();
  const Spectrogram& main = job->spectrogram_;
  display->passes_ = main.passes_;
  display->q_ = main.q_;
  display->percentile_ = main.percentile_;
  display->ceiling_percentile_ = main.ceiling_percentile_;
  display->name_ = main.name_;
  display->time_step_ = job->time_step_ * 0.001;
  display->Initialize(job->start_time_, job->stop_time_, job->freq_resolution_);
  CalculateData(JobTasks::kCombinedChannels, job->mono_, display.get(), &job->q_map_);
  display->CalculateStatistics();
  if (!job->cancelled_) {
    job->display_spectrogram_ = display;
    emit SpectrogramReady(true, false, display.get());
  }
  job_ = nullptr;
}

void AutoFocusSpectrogram::InitializeSpectrograms() {
  TranscriptionJob* job = job_;
  // Note finding needs the network's resolution whatever the job asks for; MIDI input keeps its
  // own, as it finds no notes from the spectrogram.
  const bool network_resolution = job->find_notes_ && !job->IsMidiInput();
  const double bins_per_semitone =
      network_resolution ? Constants::kNeuralNetFrequenciesPerNote : job->freq_resolution_;

  Spectrogram& main = job->spectrogram_;
  main.passes_ = kPasses;
  main.q_ = kMainQ;
  main.time_step_ = job->IsMidiInput() ? job->time_step_ * 0.001 : main_time_step_;
  main.Initialize(job->start_time_, job->stop_time_, bins_per_semitone);

  Spectrogram& preview = job->preview_spectrogram_;
  preview.passes_ = kPasses;
  preview.q_ = kPreviewQ;
  preview.time_step_ = kPreviewStep;
  preview.Initialize(job->start_time_, job->stop_time_, preview_bins_per_semitone_);

  Spectrogram& q_map = job->q_map_;
  q_map.q_ = preview.q_;
  q_map.bins_per_semitone_ = preview.bins_per_semitone_;
  q_map.bins_per_octave_ = preview.bins_per_octave_;
  q_map.passes_ = preview.passes_;
  q_map.time_step_ = kQMapStep;
  q_map.Initialize(job->start_time_, job->stop_time_, preview_bins_per_semitone_);

  for (Spectrogram* s : {&preview, &main}) {
    s->percentile_ = static_cast<float>(percentile_);
    s->ceiling_percentile_ = static_cast<float>(ceiling_percentile_);
  }
  preview.name_ = messages_.GetLabel(Messages::kPreview);
  q_map.name_ = "Q-map";
  main.name_ = messages_.GetLabel(Messages::kCombinedChannels);
}

void AutoFocusSpectrogram::CalculateQMap() {
  TranscriptionJob* job = job_;
  Spectrogram& preview = job->preview_spectrogram_;
  Spectrogram& q_map = job->q_map_;
  CalculateData(JobTasks::kPreview, job->mono_, &preview, nullptr);
  preview.CalculateStatistics();
  // After this the preview's ceiling is 1.0 and the Q rule's level threshold is relative to it.
  preview.Scale(1.0 / preview.ceiling_value_);
  if (job->cancelled_)
    return;
  emit SpectrogramReady(true, false, &preview);

  QMapRule rule;
  rule.base_q = base_q_;
  rule.q_divisor = q_divisor_;
  QMapCells cells = ComputeQMap(preview.amplitudes_, preview.times_, preview.time_step_,
                                q_map.time_step_, q_map.time_count_, rule);
  q_map.amplitudes_ = std::move(cells.q);
  q_map.times_ = std::move(cells.times);
}

void AutoFocusSpectrogram::CalculateAmplitudes() {
  TranscriptionJob* job = job_;
  CalculateData(JobTasks::kLeftChannel, job->mono_, &job->spectrogram_, &job->q_map_);
  job->spectrogram_.CalculateStatistics();
  job->spectrograms_.push_back(&job->spectrogram_);
  if (!job->cancelled_)
    emit SpectrogramReady(true, true, &job->spectrogram_);
}

void AutoFocusSpectrogram::CalculateData(JobTasks::Tasks task, const std::vector<float>& audio,
                                         Spectrogram* out, Spectrogram* q_map) {
  if (job_->cancelled_)
    return;
  task_ = task;
  band_count_ = out->frequency_count_;
  bands_per_item_ = BandsPerItem(band_count_, job_->thread_count_);
  const int items = (band_count_ + bands_per_item_ - 1) / bands_per_item_;
  // Every work item reads the same audio and Q-map and writes only its own rows.
  RunMultithread runner(items, job_->thread_count_, [&](int item, int) {
    const int first = item * bands_per_item_;
    BandAmplitudes(first, std::min(bands_per_item_, band_count_ - first), audio, out, q_map);
  });
  connect(&runner, &RunMultithread::ProgressUpdate, this, &AutoFocusSpectrogram::MultithreadUpdate,
          Qt::DirectConnection);
  connect(&runner, &RunMultithread::Message, this, &AutoFocusSpectrogram::Message,
          Qt::DirectConnection);
  runner.Run();
}

void AutoFocusSpectrogram::SingleFrequencyAmplitudes(int band, const std::vector<float>& audio,
                                                     Spectrogram* out, Spectrogram* q_map) {
  BandAmplitudes(band, 1, audio, out, q_map);
}

void AutoFocusSpectrogram::BandAmplitudes(int first, int count, const std::vector<float>& audio,
                                          Spectrogram* out, Spectrogram* q_map) {
  IVC_CHECK(first >= 0 && count >= 0 && first + count <= out->frequency_count_);
  ResonatorPass pass;
  pass.sample_rate = job_->sample_rate_;
  pass.time_step = out->time_step_;
  pass.frame_count = out->time_count_;
  pass.passes = out->passes_;
  pass.fixed_q = out->q_;
  pass.q_map = q_map ? &q_map->amplitudes_ : nullptr;
  pass.bin_count = out->frequency_count_;
  std::vector<int> bins(count);
  std::vector<std::vector<float>*> rows(count);
  for (int i = 0; i < count; ++i) {
    bins[i] = first + i;
    rows[i] = &out->amplitudes_[first + i];
  }
  try {
    // Into the rows of Initialize: a matrix of new rows would leave those behind, freed in the
    // middle of the heap of the thread that made them.
    ResonatorRowsInto(audio, pass, out->frequencies_, bins, LanesFor(count), rows);
  } catch (const std::bad_alloc&) {
    // The rows not yet written keep the zeros of Initialize; the other bins go on.
    emit Message(Messages::kOutOfMemory, " OOM creating spectrograms.");
  }
}

void AutoFocusSpectrogram::MultithreadUpdate(int finished) {
  emit ProgressUpdate(job_, task_, std::min(finished * bands_per_item_, band_count_), band_count_);
}
