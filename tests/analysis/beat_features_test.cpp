/*
 * Tests the path from mono samples to the 314 beat features per frame, first by stages and then as
 * a whole. BeatStream turns audio of any tested rate into integers at 44100 Hz, FramedAudio cuts
 * these into frames 441 samples apart, and the filter banks reduce each spectrum to bands.
 * CalculateFeatures joins the stages for three frame sizes, and the last test rebuilds its result
 * from the separate steps. Expected values are worked out by hand or from the sine that was put
 * in.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "analysis/DownbeatDetector.h"
#include "analysis/SincResampler.h"
#include "core/TranscriptionJob.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Some seconds of a job's mono audio in the 16-bit range: decaying tone bursts on a noise bed.
std::vector<float> Bursts(double rate, double seconds, unsigned seed = 3) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> noise(0.0f, 30.0f);
  std::vector<float> mono(static_cast<size_t>(rate * seconds));
  for (size_t i = 0; i < mono.size(); ++i) {
    const double t = i / rate;
    const double since = std::fmod(t, 0.37);
    // The pitch climbs 300 Hz with each burst: 220, 520, 820 Hz and so on. The fixed seed makes
    // the noise repeat, so two calls with equal arguments give the same audio.
    const double tone = 9000.0 * std::exp(-since * 12.0) *
                        std::sin(2 * kPi * (220.0 + 300.0 * std::floor(t / 0.37)) * t);
    mono[i] = static_cast<float>(tone) + noise(rng);
  }
  return mono;
}

TranscriptionJob* MakeJob(TranscriptionJob* job, std::vector<float> mono, double rate,
                          int threads = 2) {
  // The samples are taken by value and moved in, so a caller can go on using its own vector for a
  // second job. The job stays the caller's, and its pointer is returned so that the call can sit
  // inside another.
  job->mono_ = std::move(mono);
  job->sample_rate_ = rate;
  job->thread_count_ = threads;
  return job;
}

TEST(BeatFeaturesTest, FramingCentresFramesOnTheHop) {
  std::vector<std::vector<int>> frames;
  DownbeatDetector::FramedAudio(1024, 441, std::vector<int>(441, 5), &frames);
  // A frame begins at every multiple of 441 below the length, so 441 samples give one frame and
  // 442 give two.
  EXPECT_EQ(frames.size(), 1u);
  std::vector<int> ramp(442);
  for (int i = 0; i < 442; ++i)
    ramp[i] = i + 1;
  DownbeatDetector::FramedAudio(8, 441, ramp, &frames);
  // The output vector still holds the frame of the call before and has to be replaced, not added
  // to.
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0], std::vector<int>({0, 0, 0, 0, 1, 2, 3, 4}));
  // Frame 1 is centred on sample 441 and spans samples 437 to 444. Samples 437 to 441 hold 438 to
  // 442, and the three past the end read as zero.
  EXPECT_EQ(frames[1], std::vector<int>({438, 439, 440, 441, 442, 0, 0, 0}));
}

TEST(BeatFeaturesTest, IntegerStreamAt44100) {
  const std::vector<float> four = {1.9f, -2.9f, 3.5f, 100.0f};
  // 22050 Hz: each sample but the last, then the midpoint with the next, truncated toward 0.
  EXPECT_EQ(DownbeatDetector::BeatStream(four, 22050, 1), std::vector<int>({1, 0, -2, 0, 3, 51}));
  // The last sample is dropped at 44100 Hz too, so four samples leave three.
  EXPECT_EQ(DownbeatDetector::BeatStream(four, 44100, 1), std::vector<int>({1, -2, 3}));
  // Other rates cover the same span at 44100 Hz.
  EXPECT_EQ(DownbeatDetector::BeatStream(std::vector<float>(24001), 24000, 1).size(), 44100u);
  // The last sample does not count towards the span: 1000 * 44100 / 32000 = 1378.125, rounded up
  // to 1379.
  EXPECT_EQ(DownbeatDetector::BeatStream(std::vector<float>(1001), 32000, 1).size(), 1379u);
  EXPECT_TRUE(DownbeatDetector::BeatStream({7.0f}, 22050, 1).empty());

  TranscriptionJob job;
  const Tensor tiny = DownbeatDetector().CalculateFeatures(*MakeJob(&job, four, 22050));
  // Six stream values are far less than one hop, yet they still make one row.
  EXPECT_EQ(tiny.shape_, std::vector<int>({1, 1, 314}));
}

TEST(BeatFeaturesTest, ResamplingMatchesTheBandLimitedSignal) {
  struct Case {
    double rate;
    double frequency;
  };
  // Every tone lies below half of both its own rate and 44100 Hz, so the ideal output is the same
  // sine sampled at the new rate. 48000 Hz covers going down, and 22050.5 Hz a rate that is not
  // whole.
  for (const Case c : {Case{24000, 1000}, Case{24000, 9000}, Case{32000, 7000}, Case{16000, 3000},
                       Case{22050.5, 5000}, Case{48000, 15000}}) {
    SCOPED_TRACE(c.rate);
    SCOPED_TRACE(c.frequency);
    const int n = static_cast<int>(c.rate * 0.5);
    std::vector<float> in(n);
    for (int i = 0; i < n; ++i)
      in[i] = static_cast<float>(10000.0 * std::sin(2 * kPi * c.frequency * i / c.rate + 0.3));
    const SincResampler resampler(c.rate, 44100);
    const std::vector<float> out = resampler.Resample(in, 22050, 3);
    double worst = 0.0;
    for (int j = 2000; j < 20000; ++j) {  // away from the ends, where the input stops
      const double want = 10000.0 * std::sin(2 * kPi * c.frequency * j / 44100.0 + 0.3);
      worst = std::max(worst, std::fabs(out[j] - want));
    }
    EXPECT_LT(worst, 3.0) << worst;  // 70 dB below the tone
    // Asking for a single output sample must give exactly the value of the full pass.
    EXPECT_EQ(resampler.Sample(in, 12345), out[12345]);
  }
}

TEST(BeatFeaturesTest, FilterBanks) {
  const DownbeatDetector detector;
  std::vector<double> freqs;
  detector.LogFrequencies(3, &freqs);
  ASSERT_EQ(freqs.size(), 27u);
  // The centres are 440 * 2^(k/3). With k from -11 to 15 that makes 27 values, from 34.648 Hz to
  // 14080 Hz.
  EXPECT_NEAR(freqs.front(), 34.648, 1e-3);
  EXPECT_NEAR(freqs.back(), 14080.0, 1e-6);
  detector.LogFrequencies(6, &freqs);
  EXPECT_EQ(freqs.size(), 55u);
  detector.LogFrequencies(12, &freqs);
  ASSERT_EQ(freqs.size(), 110u);
  EXPECT_NEAR(freqs.front(), 30.868, 1e-3);
  EXPECT_NEAR(freqs.back(), 16744.036, 1e-3);

  std::vector<FFTFilter> filters;
  // Columns are frame size, bands per octave, filter count, first bin and the bin after the last.
  // The counts add up to 21 + 45 + 91 = 157, and with one difference per band to the 314 features.
  for (const auto& [n, b, count, first, last] :
       {std::tuple<int, int, size_t, int, int>{1024, 3, 21, 1, 327},
        {2048, 6, 45, 1, 734},
        {4096, 12, 91, 3, 1555}}) {
    detector.CalculateFilters(n, b, &filters);
    ASSERT_EQ(filters.size(), count);
    EXPECT_EQ(filters.front().start_, first);
    EXPECT_EQ(filters.back().start_ + static_cast<int>(filters.back().weights_.size()), last);
    for (const FFTFilter& f : filters) {
      double sum = 0.0;
      for (const float w : f.weights_)
        sum += w;
      EXPECT_NEAR(sum, 1.0, 1e-6);
    }
  }
  detector.CalculateFilters(1024, 3, &filters);
  EXPECT_EQ(filters[0].start_, 1);
  // Bins are 44100 / 1024 = 43.07 Hz wide, so 34.6, 43.7 and 55 Hz all round to bin 1 and count
  // once. The first triangle therefore runs over bins 1, 2 and 3, with the end bin left out.
  EXPECT_EQ(filters[0].weights_, std::vector<float>({0.0f, 1.0f}));
  EXPECT_EQ(filters[5].start_, 6);
  // This triangle rises from bin 6 to 8 and falls to 10. Its raw weights 0, 0.5, 1, 0.5 are
  // divided by their sum of 2.
  EXPECT_EQ(filters[5].weights_, std::vector<float>({0.0f, 0.25f, 0.5f, 0.25f}));
  EXPECT_EQ(FFTFilter(4, 4, 4).weights_.size(), 0u);
}

TEST(BeatFeaturesTest, SilenceGivesZerosAndEarlyDifferencesAreZero) {
  TranscriptionJob silent;
  const Tensor zeros =
      DownbeatDetector().CalculateFeatures(*MakeJob(&silent, std::vector<float>(22050), 22050));
  // 22050 samples become 2 * 22049 = 44098 stream values, and 44098 / 441 rounded up is 100 rows.
  ASSERT_EQ(zeros.shape_, std::vector<int>({1, 100, 314}));
  for (const auto& row : zeros.data_[0])
    for (const float v : row)
      ASSERT_EQ(v, 0.0f);

  TranscriptionJob job;
  const Tensor f = DownbeatDetector().CalculateFeatures(*MakeJob(&job, Bursts(22050, 1), 22050));
  // Each frame size puts its bands first and their differences after them: 0-20 and 21-41, then
  // 42-86 and 87-131, then 132-222 and 223-313. The longest frames must show zero differences in
  // row 1 as well.
  for (int c = 21; c < 42; ++c)
    EXPECT_EQ(f.data_[0][0][c], 0.0f);
  for (int c = 87; c < 132; ++c)
    EXPECT_EQ(f.data_[0][0][c], 0.0f);
  for (int c = 223; c < 314; ++c) {
    EXPECT_EQ(f.data_[0][0][c], 0.0f);
    EXPECT_EQ(f.data_[0][1][c], 0.0f);
  }
}

TEST(BeatFeaturesTest, StreamedPassesEqualTheFrameByFrameFormAndIgnoreThreads) {
  for (const double rate : {22050.0, 44100.0, 24000.0}) {
    SCOPED_TRACE(rate);
    const std::vector<float> mono = Bursts(rate, 1.3);
    TranscriptionJob one, three;
    DownbeatDetector detector;
    const Tensor a = detector.CalculateFeatures(*MakeJob(&one, mono, rate, 1));
    const Tensor b = detector.CalculateFeatures(*MakeJob(&three, mono, rate, 3));
    // The comparison is exact, so splitting the work among threads must not change even the last
    // bit.
    EXPECT_EQ(a.data_, b.data_);

    const std::vector<int> stream = DownbeatDetector::BeatStream(mono, rate, 1);
    std::vector<std::vector<float>> expected(a.data_[0].size());
    for (const auto& [n, bands] : {std::pair<int, int>{1024, 3}, {2048, 6}, {4096, 12}}) {
      std::vector<std::vector<int>> frames;
      std::vector<std::vector<float>> logs, rows;
      DownbeatDetector::FramedAudio(n, 441, stream, &frames);
      detector.LogAmplitudes(bands, frames, &logs);
      DownbeatDetector::AmplitudeDiffs(logs, &rows);
      // All three sizes share the hop of 441 and so give equally many rows. Without that the
      // appending below would index past the end.
      ASSERT_EQ(rows.size(), expected.size());
      for (size_t t = 0; t < rows.size(); ++t)
        expected[t].insert(expected[t].end(), rows[t].begin(), rows[t].end());
    }
    EXPECT_EQ(a.data_[0], expected);
  }
}

}  // namespace
