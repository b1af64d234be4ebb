/*
 * Turns a job's mono audio into an integer stream, lets three FFT passes write their log
 * amplitudes side by side into one matrix, runs the network ensemble over it and hands two of its
 * three output columns to the bar tracker. The networks see the amplitudes through
 * BeatFeatures::Fill, which adds the differences on demand. Failures inside the steps arrive as
 * messages: Relay notes an out-of-memory report in out_of_memory_, which Calculate tests between
 * steps. job_ is set only while Calculate runs, because the progress slots send it along.
 */
#include "DownbeatDetector.h"

#include <kiss_fftr.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include "BeatHMMSolver.h"
#include "SincResampler.h"
#include "core/Check.h"
#include "core/RunMultithread.h"
#include "core/TranscriptionJob.h"
#include "nn/BiBeatNetEnsemble.h"

namespace {

constexpr int kStreamRate = 44100;
constexpr int kHop = 441;  // 10 ms at 44100 Hz
constexpr double kPi = 3.14159265358979323846;

// One FFT resolution. Inside BeatFeatures::Fill the name Pass means the nested BeatFeatures::Pass
// instead, which describes columns.
struct Pass {
  int frame_size;
  int bands_per_octave;
};
// The order here fixes the order of the columns in a feature row. Short frames place an onset more
// exactly in time, long ones separate low pitches: bins are about 43 Hz apart at 1024 samples and
// about 10.8 Hz at 4096.
constexpr Pass kPasses[] = {{1024, 3}, {2048, 6}, {4096, 12}};

// Truncation toward zero that stays defined for any float (the stream is in the 16-bit range).
int TruncateSample(float v) {
  // True for NaN only. Without this test the clamp below would turn NaN into the upper limit,
  // since std::min keeps its first argument when the comparison fails.
  if (!(v == v))
    return 0;
  const float limit = 2147483520.0f;  // the largest float below 2^31
  return static_cast<int>(std::max(-limit, std::min(limit, v)));
}

// A last partial hop still gets a frame: 441 samples make 1 frame, 442 make 2, and 0 make none.
int FrameCount(int64_t samples, int hop) {
  return static_cast<int>(std::ceil(static_cast<double>(samples) / hop));
}

// The lag of the difference columns: two frames for the 4096-sample pass (91 filters).
int DiffLag(size_t filters) {
  return filters == 91 ? 2 : 1;
}

// Scratch of one worker for one pass: FFT state and buffers. Applies the window, transforms,
// filters and compresses one frame.
class FrameTransform {
 public:
  FrameTransform(int n, const std::vector<double>& window, const std::vector<FFTFilter>& filters)
      : n_(n),
        window_(window),
        filters_(filters),
        cfg_(kiss_fftr_alloc(n, 0, nullptr, nullptr), &kiss_fftr_free),
        input_(n),
        bins_(n / 2 + 1),
        magnitudes_(n / 2) {}

  // Must be checked before Transform, which uses the FFT state without testing it.
  bool ok() const { return cfg_ != nullptr; }

  // frame: n samples; out: one value per filter.
  void Transform(const int* frame, float* out) {
    for (int i = 0; i < n_; ++i)
      input_[i] = static_cast<float>(frame[i] * window_[i]);
    kiss_fftr(cfg_.get(), input_.data(), bins_.data());
    // The transform yields n / 2 + 1 bins, but the last one, at half the sample rate, is left out.
    // CalculateFilters likewise numbers bins only up to n / 2 - 1.
    for (int k = 0; k < n_ / 2; ++k)
      magnitudes_[k] = std::sqrt(bins_[k].r * bins_[k].r + bins_[k].i * bins_[k].i);
    for (size_t f = 0; f < filters_.size(); ++f) {
      const FFTFilter& filter = filters_[f];
      float v = 0.0f;
      for (size_t j = 0; j < filter.weights_.size(); ++j)
        v += filter.weights_[j] * magnitudes_[filter.start_ + j];
      // Adding 1 keeps the logarithm finite and maps silence to exactly 0; v = 9 gives 1.
      out[f] = static_cast<float>(std::log10(1.0 + v));
    }
  }

 private:
  int n_;
  // The window and the filters are held by reference and shared by all workers, so they must
  // outlive this object.
  const std::vector<double>& window_;
  const std::vector<FFTFilter>& filters_;
  std::unique_ptr<std::remove_pointer_t<kiss_fftr_cfg>, decltype(&kiss_fftr_free)> cfg_;
  std::vector<float> input_;
  std::vector<kiss_fft_cpx> bins_;
  std::vector<float> magnitudes_;
};

// Symmetric Hann window divided by 32767.
std::vector<double> FeatureWindow(int n) {
  std::vector<double> w(n);
  // Half of 1 / 32767, because 1 - cos runs from 0 to 2. The window is 0 at both ends and close to
  // 1 / 32767 in the middle, which brings 16-bit samples to about -1 to 1.
  const double scale = 1.5259254737998596e-05;
  for (int i = 0; i < n; ++i)
    w[i] = scale - std::cos(2.0 * kPi * i / (n - 1)) * scale;
  return w;
}

// Frame i of the stream, as FramedAudio cuts it.
void CutFrame(const std::vector<int>& stream, int i, int n, int hop, int* frame) {
  // Widened before multiplying, as i x hop passes the int range after about 13.5 hours of audio.
  // Frame 0 of a 1024-sample pass starts at -512, so its first half is zeros.
  const int64_t first = static_cast<int64_t>(i) * hop - n / 2;
  const int64_t size = static_cast<int64_t>(stream.size());
  for (int k = 0; k < n; ++k) {
    const int64_t index = first + k;
    frame[k] = index >= 0 && index < size ? stream[index] : 0;
  }
}

}  // namespace

// The total must stay the sum of the two parts, 8 + 2 = 10, for the reported progress to end
// exactly at the total.
DownbeatDetector::DownbeatDetector(const QString& weights_path)
    : net_progress_count_(8),
      hmm_progress_count_(2),
      progress_count_(10),
      min_frequency_(30.0),
      max_frequency_(17000.0),
      weights_path_(weights_path) {}

bool DownbeatDetector::ReadWeights(QString* error) {
  if (!weights_read_) {
    // The text is kept in a member so that a repeated call can return the same error without
    // touching the file.
    weights_error_.clear();
    weights_usable_ = weights_.Read(weights_path_, &weights_error_);
    weights_read_ = true;
  }
  *error = weights_error_;
  return weights_usable_;
}

void DownbeatDetector::Calculate(TranscriptionJob* job) {
  job_ = job;
  out_of_memory_ = false;
  QString error;
  const bool usable = ReadWeights(&error);
  // Cleared on failure too. It has to be, since weights_ is emptied further down and a later call
  // must not take that empty object for a usable one.
  weights_read_ = false;  // the next Calculate reads the file again
  if (!usable) {
    emit Message(Messages::kGenericMessage, error);
    job->Cancel();
    job_ = nullptr;
    return;
  }
  // Written as a negation so that NaN is rejected along with zero and negative rates.
  if (!(job->sample_rate_ > 0.0)) {
    emit Message(Messages::kGenericMessage, QStringLiteral("sample_rate = 0! Cancelling job"));
    job->Cancel();
    job_ = nullptr;
    return;
  }

  // Declared outside the block below so that it survives while the ensemble and its output matrix
  // are freed before the tracker starts.
  std::vector<std::vector<float>> activations;
  {
    BiBeatNetEnsemble ensemble;
    connect(&ensemble, &BiBeatNetEnsemble::ProgressUpdate, this,
            &DownbeatDetector::NetProgressUpdate, Qt::DirectConnection);
    // A direct connection runs Relay inside the emitting call, so out_of_memory_ is already set
    // when the flag is tested. A queued delivery could come after the test.
    connect(&ensemble, &BiBeatNetEnsemble::Message, this, &DownbeatDetector::Relay,
            Qt::DirectConnection);
    FrameMatrix output;
    try {
      // The networks are built first: between the features and the networks this thread would
      // leave the job's threads to stages beside it, which keep them for a long while.
      ensemble.Load(weights_);
      weights_ = BeatNetWeights();  // the parsed file goes before the networks run
      const BeatFeatures features = CalculateBeatFeatures(*job);
      // A failed pass is reported by message, not by exception, so the flag has to be tested here
      // or the networks would run on unfinished amplitudes.
      if (out_of_memory_) {
        job_ = nullptr;
        return;
      }
      // Audio too short for one frame (a damaged data file) leaves the tracker nothing to
      // decode; it still lays out a grid over the region.
      if (features.rows() > 0)
        output = ensemble.Process(features, job->thread_count_);
    } catch (const BeatNetWeightsError& error) {
      emit Message(Messages::kGenericMessage, error.text());
      job->Cancel();
      job_ = nullptr;
      return;
    }  // the features go before the tracker runs
    // Covers reports made while the networks ran; their output is then not passed to the tracker.
    if (out_of_memory_) {
      job_ = nullptr;
      return;
    }
    if (networks_done_)
      networks_done_();
    // Columns: no beat, beat, downbeat; the tracker takes [beat, downbeat].
    activations.reserve(output.rows());
    for (int t = 0; t < output.rows(); ++t)
      activations.push_back({output.Row(t)[1], output.Row(t)[2]});
  }

  BeatHMMSolver solver;
  connect(&solver, &BeatHMMSolver::ProgressUpdate, this, &DownbeatDetector::HmmProgressUpdate,
          Qt::DirectConnection);
  connect(&solver, &BeatHMMSolver::Message, this, &DownbeatDetector::Relay, Qt::DirectConnection);
  solver.Calculate(activations, job);
  job_ = nullptr;
}

// Other messages are passed on without stopping the stage. Slots connected to this run on
// whichever thread emits.
void DownbeatDetector::Relay(Messages::Message message, const QString& additional) {
  if (message == Messages::kOutOfMemory)
    out_of_memory_ = true;
  emit Message(message, additional);
}

std::vector<int> DownbeatDetector::BeatStream(const std::vector<float>& mono, double sample_rate,
                                              int thread_count) {
  std::vector<int> stream;
  const int64_t n = static_cast<int64_t>(mono.size());
  // The last sample serves only as the end of the final interval, so fewer than two samples give
  // an empty stream.
  if (n < 2)
    return stream;
  if (sample_rate == kStreamRate || sample_rate == kStreamRate / 2) {
    // At half the stream rate each interval yields two samples: 10, 13, 20 becomes 10, 11, 13, 16,
    // the midpoints 11.5 and 16.5 being truncated. At 44100 Hz the same input gives 10, 13.
    const bool midpoints = sample_rate == kStreamRate / 2;
    stream.reserve((n - 1) * (midpoints ? 2 : 1));
    for (int64_t i = 0; i + 1 < n; ++i) {
      stream.push_back(TruncateSample(mono[i]));
      if (midpoints)
        stream.push_back(TruncateSample((mono[i] + mono[i + 1]) * 0.5f));
    }
    return stream;
  }
  IVC_CHECK(sample_rate > 0.0);
  const double span = static_cast<double>(n - 1) * kStreamRate / sample_rate;
  // The small subtraction keeps rounding noise just above a whole number from adding a sample:
  // 48001 samples at 48000 Hz span exactly 44100 output samples, while a span of 2.76 still rounds
  // up to 3.
  const int64_t count = static_cast<int64_t>(std::ceil(span - 1e-9));
  const std::vector<float> resampled =
      SincResampler(sample_rate, kStreamRate).Resample(mono, count, thread_count);
  stream.reserve(resampled.size());
  for (const float v : resampled)
    stream.push_back(TruncateSample(v));
  return stream;
}

// Writes count x 314 floats to `out`. Differences look back by absolute frame number, so a range
// may start anywhere and gives the same values as a fill from frame 0: one starting at frame 100
// subtracts frame 99, or 98 where the lag is 2.
void BeatFeatures::Fill(int first, int count, float* out) const {
  IVC_CHECK(first >= 0 && count >= 0 && first + count <= rows());
  for (int t = first; t < first + count; ++t) {
    const float* now = amplitudes_.Row(t);
    float* row = out + static_cast<size_t>(t - first) * BeatFeatures::kColumns;
    for (const Pass& pass : passes_) {
      std::copy_n(now + pass.column, pass.count, row);
      float* diff = row + pass.count;
      if (t >= pass.lag) {
        const float* before = amplitudes_.Row(t - pass.lag);
        for (int j = 0; j < pass.count; ++j)
          diff[j] = std::max(0.0f, now[pass.column + j] - before[pass.column + j]);
      } else {
        std::fill_n(diff, pass.count, 0.0f);
      }
      // Steps over both halves of the pass, its amplitudes and its differences, to where the next
      // pass begins.
      row += 2 * pass.count;
    }
  }
}

Tensor DownbeatDetector::CalculateFeatures(const TranscriptionJob& job) {
  const BeatFeatures features = CalculateBeatFeatures(job);
  FrameMatrix rows(features.rows(), features.columns());
  features.Fill(0, rows.rows(), rows.values().data());
  return ToTensor(rows);
}

BeatFeatures DownbeatDetector::CalculateBeatFeatures(const TranscriptionJob& job) {
  std::vector<int> stream = BeatStream(job.mono_, job.sample_rate_, job.thread_count_);
  if (mono_read_)
    mono_read_();
  const int frames = FrameCount(static_cast<int64_t>(stream.size()), kHop);
  BeatFeatures features;
  int amplitudes = 0;
  // The filter banks are counted first because the matrix needs its full width before any pass can
  // write. The three must give 157 amplitudes, which with their differences make 314; changing a
  // pass or the frequency limits can break this and the networks' input with it.
  for (const Pass& pass : kPasses) {
    std::vector<FFTFilter> filters;
    CalculateFilters(pass.frame_size, pass.bands_per_octave, &filters);
    const int count = static_cast<int>(filters.size());
    features.passes_.push_back({amplitudes, count, DiffLag(filters.size())});
    amplitudes += count;
  }
  IVC_CHECK(2 * amplitudes == BeatFeatures::kColumns);
  features.amplitudes_ = FrameMatrix(frames, amplitudes);
  // Stops at the first failed pass and still returns the matrix, so the caller has to look at
  // out_of_memory_ before using it.
  for (size_t p = 0; p < features.passes_.size(); ++p) {
    if (!FeaturePass(stream, kPasses[p].frame_size, kPasses[p].bands_per_octave, job.thread_count_,
                     features.passes_[p].column, &features.amplitudes_))
      break;
  }
  return features;
}

bool DownbeatDetector::FeaturePass(const std::vector<int>& stream, int frame_size,
                                   int bands_per_octave, int thread_count, int column,
                                   FrameMatrix* amplitudes) {
  std::vector<FFTFilter> filters;
  CalculateFilters(frame_size, bands_per_octave, &filters);
  IVC_CHECK(column + static_cast<int>(filters.size()) <= amplitudes->columns());
  const std::vector<double> window = FeatureWindow(frame_size);
  std::vector<std::unique_ptr<FrameTransform>> transforms;
  // All FFT states are made before a thread starts, so a failed allocation ends the pass with none
  // of its columns written.
  for (int w = 0; w < thread_count; ++w) {
    transforms.push_back(std::make_unique<FrameTransform>(frame_size, window, filters));
    if (!transforms.back()->ok()) {
      Relay(Messages::kOutOfMemory, QString());
      return false;
    }
  }
  std::vector<std::vector<int>> frame_buffers(thread_count, std::vector<int>(frame_size));

  const int frames = amplitudes->rows();
  constexpr int kBlock = 256;
  // Rounds up to whole blocks: 600 frames make 3, the last covering frames 512 to 599. Blocks
  // write separate rows and each worker has its own buffer and transform, so no locking is needed.
  RunMultithread runner((frames + kBlock - 1) / kBlock, thread_count, [&](int block, int worker) {
    int* frame = frame_buffers[worker].data();
    const int end = std::min(frames, (block + 1) * kBlock);
    for (int t = block * kBlock; t < end; ++t) {
      CutFrame(stream, t, frame_size, kHop, frame);
      transforms[worker]->Transform(frame, amplitudes->Row(t) + column);
    }
  });
  connect(&runner, &RunMultithread::Message, this, &DownbeatDetector::Relay, Qt::DirectConnection);
  runner.Run();
  return true;
}

void DownbeatDetector::FramedAudio(int frame_size, int hop, const std::vector<int>& samples,
                                   std::vector<std::vector<int>>* frames) {
  const int count = FrameCount(static_cast<int64_t>(samples.size()), hop);
  frames->assign(count, std::vector<int>(frame_size));
  for (int i = 0; i < count; ++i)
    CutFrame(samples, i, frame_size, hop, (*frames)[i].data());
}

void DownbeatDetector::LogAmplitudes(int bands_per_octave,
                                     const std::vector<std::vector<int>>& frames,
                                     std::vector<std::vector<float>>* log_amplitudes) {
  // Rows start empty and are sized just before their frame is transformed, so a failed allocation
  // leaves one empty row per frame.
  log_amplitudes->assign(frames.size(), {});
  if (frames.empty())
    return;
  const int n = static_cast<int>(frames[0].size());
  std::vector<FFTFilter> filters;
  CalculateFilters(n, bands_per_octave, &filters);
  const std::vector<double> window = FeatureWindow(n);
  FrameTransform transform(n, window, filters);
  if (!transform.ok()) {
    Relay(Messages::kOutOfMemory, QString());
    return;
  }
  for (size_t t = 0; t < frames.size(); ++t) {
    // The transform reads exactly n samples, so a shorter frame would be read past its end.
    IVC_CHECK(static_cast<int>(frames[t].size()) == n);
    (*log_amplitudes)[t].resize(filters.size());
    transform.Transform(frames[t].data(), (*log_amplitudes)[t].data());
  }
}

void DownbeatDetector::AmplitudeDiffs(const std::vector<std::vector<float>>& log_amplitudes,
                                      std::vector<std::vector<float>>* feature_rows) {
  feature_rows->assign(log_amplitudes.size(), {});
  if (log_amplitudes.empty())
    return;
  const size_t count = log_amplitudes[0].size();
  // Both t and lag are unsigned, so t - lag would wrap for the first rows; the t >= lag test below
  // prevents that and gives them zeros.
  const size_t lag = DiffLag(count);
  for (size_t t = 0; t < log_amplitudes.size(); ++t) {
    const std::vector<float>& row = log_amplitudes[t];
    IVC_CHECK(row.size() == count);
    std::vector<float>& out = (*feature_rows)[t];
    out.reserve(2 * count);
    // The assignment keeps the capacity reserved above, so appending the differences does not
    // reallocate.
    out = row;
    for (size_t j = 0; j < count; ++j)
      out.push_back(t >= lag ? std::max(0.0f, row[j] - log_amplitudes[t - lag][j]) : 0.0f);
  }
}

void DownbeatDetector::CalculateFilters(int frame_size, int bands_per_octave,
                                        std::vector<FFTFilter>* filters) const {
  filters->clear();
  std::vector<double> centres;
  LogFrequencies(bands_per_octave, &centres);
  const int bin_count = frame_size / 2;
  std::vector<double> bin_frequencies(bin_count);
  for (int k = 0; k < bin_count; ++k)
    bin_frequencies[k] = k * static_cast<double>(kStreamRate) / frame_size;

  std::vector<int> bins;
  for (const double f : centres) {
    int bin = bin_count - 1;
    // The distance to the bins falls and then grows, so the first bin farther away than its
    // predecessor ends the search. At 1024 samples, 100 Hz is 13.9 Hz from bin 2 and 29.2 Hz from
    // bin 3, which selects bin 2. If the distance never grows, the last bin stays chosen.
    for (int k = 1; k < bin_count; ++k) {
      if (std::fabs(f - bin_frequencies[k]) > std::fabs(f - bin_frequencies[k - 1])) {
        bin = k - 1;
        break;
      }
    }
    // The centres ascend, so repeats are adjacent and comparing with the last bin is enough. At
    // 1024 samples and 3 bands, 34.6, 43.7 and 55 Hz all fall on bin 1.
    if (bins.empty() || bins.back() != bin)
      bins.push_back(bin);
  }
  // Five bins give three filters, neighbours sharing two bins. Adding 2 on the left avoids size()
  // - 2, which would wrap for fewer than two bins.
  for (size_t i = 0; i + 2 < bins.size(); ++i)
    filters->emplace_back(bins[i], bins[i + 1], bins[i + 2]);
}

void DownbeatDetector::LogFrequencies(int bands_per_octave,
                                      std::vector<double>* frequencies) const {
  frequencies->clear();
  const int b = bands_per_octave;
  // These bounds may reach slightly too far and the test in the loop trims them: with 3 bands and
  // a 30 Hz minimum, k starts at -12, whose 27.5 Hz is dropped. With a 17000 Hz maximum the last k
  // is 15, or 14080 Hz.
  const int first = static_cast<int>(std::floor(b * std::log2(min_frequency_ / 440.0)));
  const int last = static_cast<int>(std::ceil(b * std::log2(max_frequency_ / 440.0))) - 1;
  for (int k = first; k <= last; ++k) {
    // The division is rounded to single precision before the power is taken. Doing it in double
    // would shift centres slightly, and one lying near the middle between two bins could then
    // select another bin.
    const float exponent = static_cast<float>(k) / static_cast<float>(b);
    const double f = 440.0 * std::pow(2.0, static_cast<double>(exponent));
    if (min_frequency_ <= f && f <= max_frequency_)
      frequencies->push_back(f);
  }
}

void DownbeatDetector::NetProgressUpdate(int finished_count) {
  emit ProgressUpdate(job_, JobTasks::kPreprocess, finished_count, progress_count_);
}

// Continues where the networks stopped: the first hypothesis handed out reports 9 of 10, the
// second 10 of 10.
void DownbeatDetector::HmmProgressUpdate(int finished_count) {
  emit ProgressUpdate(job_, JobTasks::kPreprocess, net_progress_count_ + finished_count,
                      progress_count_);
}
