#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "analysis/OnsetDetection.h"
#include "analysis/QMap.h"

namespace {

using Matrix = std::vector<std::vector<float>>;

std::vector<double> Times(int count, double step) {
  std::vector<double> t(count);
  for (int i = 0; i < count; ++i)
    t[i] = i * step;
  return t;
}

TEST(QMap, QuietOrSparseRowsKeepTheBaseQ) {
  // Row 0 silent, row 1 with two loud peaks only.
  Matrix preview(2, std::vector<float>(400, 0.0f));
  preview[1][100] = 1.0f;
  preview[1][300] = 1.0f;
  const QMapCells cells = ComputeQMap(preview, Times(400, 0.005), 0.005, 0.1, 21);
  EXPECT_EQ(cells.q, Matrix(2, std::vector<float>(21, 5.0f)));
  // Q-map frame t samples preview frame 20 t; frame 20 lies past the last preview frame (399).
  EXPECT_DOUBLE_EQ(cells.times[1], 0.1);
  EXPECT_DOUBLE_EQ(cells.times[20], 399 * 0.005);
}

TEST(QMap, DensePeaksRaiseQUpToTheLimit) {
  const int frames = 400;
  Matrix preview(3, std::vector<float>(frames, 0.0f));
  for (int k = 0; k < frames; ++k) {
    // Row 0: a peak of height 0.2 every 10 frames over a floor of 0.5 (many nearby peaks).
    preview[0][k] = 0.5f + (k % 10 == 5 ? 0.2f : 0.0f);
    // Row 1: the same pattern but huge peaks: capped at 40.
    preview[1][k] = 0.5f + (k % 10 == 5 ? 50.0f : 0.0f);
    // Row 2: peaks only near the start; later cells are loud but have no peaks nearby.
    preview[2][k] = 0.5f + (k < 60 && k % 10 == 5 ? 0.2f : 0.0f);
  }
  const QMapCells cells = ComputeQMap(preview, Times(frames, 0.005), 0.005, 0.1, 20);
  // Within +-80 frames of frame 200 lie the peaks at 125, 135, ..., 275: 16 peaks of 0.2.
  EXPECT_FLOAT_EQ(cells.q[0][10], static_cast<float>(5.0 + 16 * 0.2f * 16 / 15.0));
  for (int t = 0; t < 20; ++t) {
    EXPECT_GT(cells.q[0][t], 5.0f);
    EXPECT_EQ(cells.q[1][t], 40.0f);
  }
  EXPECT_GT(cells.q[2][0], 5.0f);
  EXPECT_EQ(cells.q[2][10], 5.0f);
  // A cell below 0.05 keeps the base Q even among dense peaks.
  for (float& v : preview[0])
    v *= 0.01f;
  EXPECT_EQ(ComputeQMap(preview, Times(frames, 0.005), 0.005, 0.1, 20).q[0][10], 5.0f);
}

TEST(SmoothData, CentredTruncatedMean) {
  const std::vector<double> in = {1, 2, 3, 4, 5};
  std::vector<double> out;
  SmoothData(3, in, &out);
  EXPECT_EQ(out, (std::vector<double>{1.5, 2, 3, 4, 4.5}));
  SmoothData(4, in, &out);
  EXPECT_EQ(out, (std::vector<double>{1.5, 2, 2.5, 3.5, 4}));
  SmoothData(0, in, &out);
  EXPECT_EQ(out, std::vector<double>(5, 0.0));
  SmoothData(6, in, &out);
  EXPECT_EQ(out, std::vector<double>(5, 0.0));
}

TEST(Onsets, BinGapsFollowTheResonatorResponseTime) {
  const std::vector<double> f = {27.5, 55.0, 110.0, 220.0, 440.0, 1145.0, 1147.0, 4186.0};
  EXPECT_EQ(onsets::BinGaps(f, 12.0, 0.01), (std::vector<int>{21, 10, 5, 3, 1, 1, 0, 0}));
  EXPECT_EQ(onsets::FramesFor(0.05, 0.01), 5);
  EXPECT_EQ(onsets::FramesFor(0.04, 0.01), 4);
  EXPECT_EQ(onsets::FramesFor(0.03, 0.01), 3);
}

TEST(Onsets, StrengthIsTheMeanRiseAndStaysInsideTheMatrix) {
  // Two bins, gap 0: bin 0 rises from 1 to 3 at frame 5, bin 1 stays flat.
  Matrix a(2, std::vector<float>(10, 1.0f));
  for (int k = 5; k < 10; ++k)
    a[0][k] = 3.0f;
  const std::vector<int> gaps = {0, 0};
  EXPECT_DOUBLE_EQ(onsets::Strength(a, gaps, 5, 5, 4), 1.0);
  EXPECT_DOUBLE_EQ(onsets::Strength(a, gaps, 1, 5, 4), 0.0);  // frames 1..4 are flat
  // The last frame compares that frame alone; a one-frame matrix reads only frame 0.
  EXPECT_DOUBLE_EQ(onsets::Strength(a, gaps, 9, 5, 4), 0.0);
  const Matrix one = {{4.0f}, {2.0f}};
  EXPECT_DOUBLE_EQ(onsets::Strength(one, {21, 0}, 0, 5, 4), 0.0);
}

TEST(Onsets, PeaksNeedBothSidesAboveTheThreshold) {
  std::vector<double> d(40, 0.0);
  d[10] = 0.03;   // a clear onset
  d[11] = 0.05;   // the unsmoothed maximum lies a frame after the smoothed top
  d[25] = 0.004;  // smoothed height 0.0013: too small
  onsets::Settings s;
  EXPECT_EQ(onsets::Frames(d, s), (std::vector<int>{11}));
  // A curve that starts high: the forced 0 at frame 0 makes frame 0 the left valley.
  std::vector<double> high(10, 0.0);
  high[0] = high[1] = 0.1;
  EXPECT_EQ(onsets::Frames(high, s), (std::vector<int>{0}));
  // A large rise followed by a fall of only 0.002: not an onset.
  std::vector<double> step(30, 0.0);
  for (int k = 10; k < 30; ++k)
    step[k] = k < 15 ? 0.05 : 0.048;
  EXPECT_TRUE(onsets::Frames(step, s).empty());
  EXPECT_TRUE(onsets::Frames({}, s).empty());
  EXPECT_TRUE(onsets::Frames({0.5}, s).empty());
}

TEST(Onsets, SubdivideGapsHalvesUntilTheGapFits) {
  const std::vector<double> out = onsets::SubdivideGaps({1.0, 1.5}, 0.12);
  ASSERT_EQ(out.size(), 9u);
  for (int i = 0; i < 9; ++i)
    EXPECT_DOUBLE_EQ(out[i], 1.0 + i * 0.0625);
  EXPECT_EQ(onsets::SubdivideGaps({}, 0.12), std::vector<double>{});
  EXPECT_EQ(onsets::SubdivideGaps({2.0, 2.1, 2.1}, 0.12), (std::vector<double>{2.0, 2.1, 2.1}));
}

}  // namespace
