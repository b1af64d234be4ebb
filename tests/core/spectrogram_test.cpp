/*
 * Checks Spectrogram's axes, its amplitude matrix, scaling, statistics and display mapping by
 * reading and setting its members directly. Initialize uses time_step_, which must be set
 * beforehand, to build the time axis, the frequency axis and a zero matrix with one row per
 * frequency bin. CalculateStatistics then fills the minimum, maximum and two percentile values
 * that DisplayAmplitude relies on. Scale multiplies the cells and, once the statistics are valid,
 * those values too, and Close releases the data.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/Keyboard.h"
#include "core/Spectrogram.h"

namespace {

// The frequency axis is pinned to the keyboard: bin trunc(b / 2) is A0 and 87 b bins above it
// lies C8, whatever the resolution.
struct AxisCase {
  double bins_per_semitone;
  int bins;
  int a0_bin;
};

TEST(SpectrogramTest, FrequencyAxisFollowsTheKeyboard) {
  // The bin count is 88 keys times the resolution, as a whole number: 4 gives 352, and 0.602 gives
  // 52.976, which becomes 53.
  const AxisCase cases[] = {{4, 352, 2}, {0.602, 53, 0}, {1, 88, 0}, {2, 176, 1}, {8, 704, 4}};
  for (const AxisCase& c : cases) {
    SCOPED_TRACE(c.bins_per_semitone);
    Spectrogram s;
    s.CalculateFrequencies(c.bins_per_semitone);
    const double b = c.bins_per_semitone;
    ASSERT_EQ(s.frequency_count_, c.bins);
    ASSERT_EQ(s.frequencies_.size(), static_cast<size_t>(c.bins));
    EXPECT_NEAR(s.frequencies_[c.a0_bin], 27.5, 27.5 * 1e-12);
    // At 4 bins per semitone this is 2 + 348 = 350, a real bin. At 0.602 it is 52.374, between two
    // bins, so no single frequency can be compared and the check is skipped.
    const double c8_bin = c.a0_bin + 87 * b;
    if (c8_bin == std::floor(c8_bin) && c8_bin < c.bins) {
      EXPECT_NEAR(s.frequencies_[static_cast<int>(c8_bin)], 4186.0, 4186.0 * 1e-12);
    }
    for (int i = 1; i < c.bins; ++i) {
      ASSERT_GT(s.frequencies_[i], s.frequencies_[i - 1]);
    }
    EXPECT_EQ(s.bins_per_semitone_, b);
    // Derived from the first and last frequency actually stored. Pinning C8 to exactly 4186.0
    // makes it differ slightly from 12 bins times the resolution, hence the looser check that
    // follows.
    EXPECT_DOUBLE_EQ(s.bins_per_octave_,
                     (c.bins - 1) / std::log2(s.frequencies_.back() / s.frequencies_.front()));
    EXPECT_NEAR(s.bins_per_octave_, 12 * b, 0.01 * 12 * b);
    // The added half bin points at the middle of the key's bin instead of its lower edge, as a
    // fraction of the axis height.
    EXPECT_DOUBLE_EQ(s.lowest_key_fraction_, (c.a0_bin + 0.5) / c.bins);
    EXPECT_DOUBLE_EQ(s.highest_key_fraction_, (87 * b + c.a0_bin + 0.5) / c.bins);
    // Entry i is the distance in bins from a fundamental to harmonic i + 1: 0 for the fundamental,
    // one octave for the second harmonic and log2(20) octaves for the twentieth.
    ASSERT_EQ(s.harmonic_offsets_.size(), 20u);
    EXPECT_EQ(s.harmonic_offsets_[0], 0.0);
    EXPECT_DOUBLE_EQ(s.harmonic_offsets_[1], s.bins_per_octave_);
    EXPECT_DOUBLE_EQ(s.harmonic_offsets_[19], s.bins_per_octave_ * std::log2(20.0));
  }
}

TEST(SpectrogramTest, KeyFractionsAtNetworkResolution) {
  Spectrogram s;
  s.CalculateFrequencies(4);
  // A0 is bin 2 and C8 is bin 350, each taken at its middle, so the two keys lie equally far from
  // the ends of the 352 bins.
  EXPECT_DOUBLE_EQ(s.lowest_key_fraction_, 2.5 / 352);
  EXPECT_DOUBLE_EQ(s.highest_key_fraction_, 350.5 / 352);
  EXPECT_NEAR(s.bins_per_octave_, 48.0, 0.05);
}

struct FrameCase {
  double step;
  double start;
  double end;
  int frames;
};

// The frame count is the region's length divided by the step, cut to a whole number but at least
// 1. From 2.0 to 2.995 in steps of 0.01 there are 99.5 steps, which gives 99 frames.
TEST(SpectrogramTest, InitializeBuildsBothAxesAndAZeroMatrix) {
  const FrameCase cases[] = {
      {0.01, 0.0, 1.0, 100}, {0.005, 0.0, 1.0, 200}, {0.01, 2.0, 2.995, 99},
      {0.1, 0.0, 0.3, 2},     // 0.3 / 0.1 lies just below 3: the count is truncated
      {0.01, 0.0, 0.005, 1},  // shorter than a step: one frame at the start
      {0.01, 0.0, 0.0, 1},   {0.01, 5.0, 4.0, 1},  // an empty or reversed region
      {0.02, -0.5, 0.5, 50},                       // a grid that begins before the file
  };
  for (const FrameCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.step << " " << c.start << ".." << c.end);
    Spectrogram s;
    // Has to come before Initialize, which works out the number of frames from it.
    s.time_step_ = c.step;
    s.Initialize(c.start, c.end, 4);
    EXPECT_EQ(s.start_time_, c.start);
    EXPECT_EQ(s.end_time_, c.end);
    ASSERT_EQ(s.time_count_, c.frames);
    ASSERT_EQ(s.times_.size(), static_cast<size_t>(c.frames));
    for (int i = 0; i < c.frames; ++i) {
      // Each time is computed from the start by multiplication. Adding the step repeatedly would
      // let rounding errors grow along the axis.
      EXPECT_DOUBLE_EQ(s.times_[i], c.start + i * c.step);
    }
    ASSERT_EQ(s.frequency_count_, 352);
    ASSERT_EQ(s.amplitudes_.size(), 352u);
    for (const std::vector<float>& row : s.amplitudes_) {
      ASSERT_EQ(row.size(), static_cast<size_t>(c.frames));
      for (float v : row) {
        ASSERT_EQ(v, 0.0f);
      }
    }
  }
}

TEST(SpectrogramTest, InitializeReplacesAnEarlierMatrix) {
  Spectrogram s;
  s.time_step_ = 0.01;
  s.Initialize(0, 1, 4);
  // This cell lies inside the smaller second matrix too, so a resize that kept old contents would
  // leave the 5 visible at row 3, frame 7.
  s.amplitudes_[3][7] = 5.0f;
  s.Initialize(0, 0.5, 0.602);
  ASSERT_EQ(s.amplitudes_.size(), 53u);
  EXPECT_EQ(s.time_count_, 50);
  for (const std::vector<float>& row : s.amplitudes_) {
    ASSERT_EQ(row.size(), 50u);
    EXPECT_EQ(row[7], 0.0f);
  }
}

TEST(SpectrogramTest, ScaleBeforeStatisticsTouchesOnlyCellsAndScale) {
  Spectrogram s;
  s.time_step_ = 0.01;
  s.Initialize(0, 0.03, 1);
  s.amplitudes_[0][0] = 3.0f;
  s.amplitudes_[87][2] = 0.1f;
  // The statistics are not marked valid, so Scale must leave these two numbers alone even though
  // they are set.
  s.min_ = 1.0f;
  s.max_ = 2.0f;
  s.Scale(0.5);
  EXPECT_EQ(s.amplitudes_[0][0], 1.5f);
  EXPECT_EQ(s.amplitudes_[87][2], static_cast<float>(0.1f * 0.5));
  EXPECT_EQ(s.amplitudes_[1][1], 0.0f);
  EXPECT_EQ(s.min_, 1.0f);
  EXPECT_EQ(s.max_, 2.0f);
  EXPECT_EQ(s.scale_, 0.5);
  s.Scale(3.0);
  // Factors accumulate: 0.5 followed by 3 gives 1.5 relative to the original amplitudes.
  EXPECT_EQ(s.scale_, 1.5);
}

TEST(SpectrogramTest, ScaleWithValidStatisticsScalesThemButNotThePercentiles) {
  Spectrogram s;
  s.time_step_ = 0.01;
  s.Initialize(0, 0.01, 1);
  s.min_ = 1.0f;
  s.max_ = 8.0f;
  s.percentile_value_ = 4.0f;
  s.ceiling_value_ = 6.0f;
  s.percentile_ = 97;
  s.ceiling_percentile_ = 98;
  s.statistics_valid_ = true;
  // The product is formed in double precision and rounded once.
  const double f = 1.0 / 3.0;
  s.Scale(f);
  EXPECT_EQ(s.min_, static_cast<float>(1.0 * f));
  EXPECT_EQ(s.max_, static_cast<float>(8.0 * f));
  EXPECT_EQ(s.percentile_value_, static_cast<float>(4.0 * f));
  EXPECT_EQ(s.ceiling_value_, static_cast<float>(6.0 * f));
  // The two percentiles are ranks, not amplitudes, so they stay the same while the values found at
  // those ranks are scaled.
  EXPECT_EQ(s.percentile_, 97.0f);
  EXPECT_EQ(s.ceiling_percentile_, 98.0f);
}

// A 20 x 20 matrix whose sampled cells (even bin, even frame) hold 1..100; the other cells hold
// values that only the minimum and maximum may see.
Spectrogram SampledGrid(float other) {
  Spectrogram s;
  s.time_step_ = 0.01;
  s.Initialize(0, 0.2, 1);
  s.frequency_count_ = 20;  // the statistics read the first frequency_count_ rows
  for (int f = 0; f < 20; ++f) {
    for (int t = 0; t < 20; ++t) {
      // Bin 0, frame 0 holds 1, bin 2, frame 4 holds 1 + 10 + 2 = 13, and bin 18, frame 18 holds
      // 100. Each sampled value occurs once, so a rank identifies exactly one value.
      s.amplitudes_[f][t] = (f % 2 == 0 && t % 2 == 0) ? 1 + (f / 2) * 10 + t / 2 : other;
    }
  }
  s.percentile_ = 97;
  s.ceiling_percentile_ = 98;
  return s;
}

TEST(SpectrogramTest, StatisticsTakeBothPercentilesOverEverySecondBinAndFrame) {
  Spectrogram s = SampledGrid(50.0f);
  // Both extremes are placed in odd cells, so they must show in the minimum and maximum without
  // moving the percentiles.
  s.amplitudes_[1][1] = -5.0f;
  s.amplitudes_[19][19] = 1000.0f;
  s.CalculateStatistics();
  EXPECT_TRUE(s.statistics_valid_);
  EXPECT_EQ(s.min_, -5.0f);
  EXPECT_EQ(s.max_, 1000.0f);
  // Ranks count from 0 and the values from 1, so rank 97 holds 98.
  EXPECT_EQ(s.percentile_value_, 98.0f);  // ascending rank 97 of the 100 sampled values
  EXPECT_EQ(s.ceiling_value_, 99.0f);     // rank 98
}

TEST(SpectrogramTest, ASilentCeilingFallsBackToOne) {
  const struct {
    float other;  // the unsampled cells
    float max;
  } cases[] = {{0.0f, 1.0f}, {0.5f, 1.0f}, {3.0f, 3.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.other);
    Spectrogram s = SampledGrid(c.other);
    for (int f = 0; f < 20; f += 2) {
      for (int t = 0; t < 20; t += 2) {
        s.amplitudes_[f][t] = 0.0f;
      }
    }
    s.CalculateStatistics();
    EXPECT_EQ(s.percentile_value_, 0.0f);
    // A ceiling of zero is replaced by 1, and the maximum is then raised to at least that: 0.5
    // becomes 1, while 3 stays.
    EXPECT_EQ(s.ceiling_value_, 1.0f);
    EXPECT_EQ(s.max_, c.max);
    EXPECT_EQ(s.min_, 0.0f);
    // No division by zero anywhere on the display range.
    EXPECT_TRUE(std::isfinite(s.DisplayAmplitude(c.other)));
    EXPECT_EQ(s.DisplayAmplitude(s.max_), 1.0f);
  }
}

// With one sampled value both ranks must resolve to that value, without reading past the end of
// the sample.
TEST(SpectrogramTest, SingleCellStatistics) {
  Spectrogram s;
  s.time_step_ = 0.01;
  s.Initialize(0, 0, 1);
  s.frequency_count_ = 1;
  s.amplitudes_[0][0] = 7.0f;
  s.percentile_ = 97;
  s.ceiling_percentile_ = 98;
  s.CalculateStatistics();
  EXPECT_EQ(s.min_, 7.0f);
  EXPECT_EQ(s.max_, 7.0f);
  EXPECT_EQ(s.percentile_value_, 7.0f);
  EXPECT_EQ(s.ceiling_value_, 7.0f);
}

TEST(SpectrogramTest, DisplayAmplitudeMapsTheTopRangeOntoTheCeiling) {
  Spectrogram s;
  s.percentile_value_ = 2.0f;
  s.max_ = 10.0f;
  s.ceiling_value_ = 4.0f;
  // Up to the knee at 2 amplitudes pass unchanged. Above it the range 2 to 10 is squeezed into 2
  // to 4, so 6 becomes 2 + 4 * 2 / 8 = 3.
  EXPECT_EQ(s.DisplayAmplitude(1.0f), 1.0f);
  EXPECT_EQ(s.DisplayAmplitude(2.0f), 2.0f);
  EXPECT_EQ(s.DisplayAmplitude(6.0f), 3.0f);
  EXPECT_EQ(s.DisplayAmplitude(10.0f), 4.0f);
  // A maximum at the knee would divide by zero: values above it show at the ceiling.
  s.max_ = 2.0f;
  EXPECT_EQ(s.DisplayAmplitude(3.0f), 4.0f);
  EXPECT_EQ(s.DisplayAmplitude(2.0f), 2.0f);
}

TEST(SpectrogramTest, CloseFreesAxesAndMatrixButKeepsSettings) {
  Spectrogram s;
  s.time_step_ = 0.01;
  s.Initialize(0, 1, 4);
  s.statistics_valid_ = true;
  s.Scale(2.0);
  s.Close();
  EXPECT_TRUE(s.times_.empty());
  EXPECT_TRUE(s.frequencies_.empty());
  EXPECT_TRUE(s.amplitudes_.empty());
  // The factor 2 belonged to the released cells, so it returns to 1. The counts and harmonic
  // offsets remain readable after closing.
  EXPECT_EQ(s.scale_, 1.0);
  EXPECT_FALSE(s.statistics_valid_);
  EXPECT_EQ(s.frequency_count_, 352);
  EXPECT_EQ(s.time_count_, 100);
  EXPECT_EQ(s.harmonic_offsets_.size(), 20u);
  // A closed spectrogram can be filled again without setting time_step_ a second time.
  s.Initialize(0, 0.5, 4);
  EXPECT_EQ(s.amplitudes_.size(), 352u);
}

}  // namespace
