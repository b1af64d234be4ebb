/*
 * Checks ResonatorRows against a slow reference and against signals whose result is known.
 * ReferenceRow filters the audio with a band-pass whose Q may change from frame to frame, then
 * reads each frame's value off the extrema of the filtered wave around it. Sine gives inputs of
 * known amplitude and Noise gives irregular but repeatable ones. Comparisons with the reference
 * are exact, so the order of operations and each rounding to float in ReferenceRow matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "analysis/ResonatorBank.h"

namespace {

using Matrix = std::vector<std::vector<float>>;

// The straightforward form: one bin at a time, a buffer of one value per sample, the passes one
// after the other over the whole audio. The fast kernel must agree with it bit for bit.
std::vector<float> ReferenceRow(const std::vector<float>& audio, const ResonatorPass& pass,
                                double frequency, int band) {
  const int frames = pass.frame_count;
  const int64_t n = audio.size();
  const double sr = pass.sample_rate, step = pass.time_step;
  std::vector<float> row(frames, 0.0f);
  const float f = static_cast<float>(frequency);
  // The row stays zero for a single frame, for fewer than the three samples an extremum needs, and
  // for a frequency at or above half the sample rate. The negated comparison also catches NaN.
  if (frames <= 1 || n < 3 || !(f < sr * 0.5))
    return row;
  const float w = static_cast<float>(2.0 * M_PI * f / sr);
  const double sin_w = std::sin(static_cast<double>(w)), cos_w = std::cos(static_cast<double>(w));
  int i0 = 0, i1 = 0;
  double wb = 0;
  if (pass.q_map) {
    const int bq = pass.q_map->size();
    // The band's place among the Q-map's rows. With 3 rows and 30 bins, band 10 gives p = 2 * 10 /
    // 29 = 0.69, a blend with weight 0.69 on row 1 and the rest on row 0. The last band lands on
    // the last row, where i1 stays at i0 so that nothing past the end is read.
    const double p = (bq - 1) * (static_cast<double>(band) / (pass.bin_count - 1));
    i0 = static_cast<int>(p);
    i1 = i0 + 1 < bq ? i0 + 1 : i0;
    wb = i0 + 1 < bq ? p - i0 : 0.0;
  }
  std::vector<float> y(n, 0.0f);
  const int64_t half = static_cast<int64_t>(sr * 0.5 * step);
  for (int p = 0; p < pass.passes; ++p) {
    // Later passes filter the previous output, copied because y is overwritten as the pass runs.
    const std::vector<float> x = p == 0 ? audio : y;
    // The filter's memory starts at zero for each pass but carries on across frames, where only
    // the coefficients change.
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    int64_t previous_end = -1;
    for (int t = 0; t < frames; ++t) {
      // A frame's Q applies up to half a step past its position. At 22050 Hz and 5 ms, half is 55,
      // so frame 0 filters samples 0 to 55 and frame 1, at position 110, samples 56 to 165. The
      // last frame takes whatever remains.
      int64_t e = n - 1;
      if (t != frames - 1) {
        int64_t pos = static_cast<int64_t>(t * step * sr);
        if (pos >= n)
          pos = n - 1;
        e = std::min(pos + half, n - 1);
      }
      double q = pass.fixed_q;
      if (pass.q_map) {
        const Matrix& m = *pass.q_map;
        const int tq = m[0].size();
        const double r = (tq - 1) * (static_cast<double>(t) / (frames - 1));
        const int j0 = static_cast<int>(r);
        const int j1 = j0 + 1 < tq ? j0 + 1 : j0;
        const double wt = j0 + 1 < tq ? r - j0 : 0.0;
        q = (1 - wt) * ((1 - wb) * m[i0][j0] + wb * m[i1][j0]) +
            wt * ((1 - wb) * m[i0][j1] + wb * m[i1][j1]);
      }
      const float alpha = static_cast<float>(0.5 * sin_w) / static_cast<float>(q);
      const float k1 = static_cast<float>(-2.0 * cos_w);
      for (int64_t s = previous_end + 1; s <= e; ++s) {
        // A second-order band-pass with unit gain at its centre frequency, so a sine there keeps
        // its amplitude. Regrouping the terms could change the last bits and break the exact
        // comparison.
        const float out = (alpha * (x[s] - x2) - ((1.0f - alpha) * y2 + k1 * y1)) / (1.0f + alpha);
        x2 = x1;
        x1 = x[s];
        y2 = y1;
        y1 = out;
        y[s] = out;
      }
      previous_end = std::max(previous_end, e);
    }
  }
  // Strict on both sides, so flat output such as silence has no extrema and its frames stay zero.
  auto extremum = [&](int64_t i) {
    return (y[i] > y[i - 1] && y[i] > y[i + 1]) || (y[i] < y[i - 1] && y[i] < y[i + 1]);
  };
  const int64_t period = static_cast<int64_t>(sr / f + 0.5);
  for (int t = 0; t < frames; ++t) {
    int64_t s = static_cast<int64_t>(t * step * sr);
    s = std::min(std::max(s, int64_t{1}), n - 2);
    const int64_t lo = s - period <= 0 ? 1 : s - period;
    const int64_t hi = s + period >= n ? n - 1 : s + period;
    // The nearest extremum at or before s and the nearest one after it, each sought within about
    // one period. When both are found b is greater than a, so the division below is never by zero.
    int64_t a = -1, b = -1;
    for (int64_t i = s; i >= lo + 1 && a < 0; --i)
      if (extremum(i))
        a = i;
    for (int64_t i = s + 1; i <= hi - 1 && b < 0; ++i)
      if (extremum(i))
        b = i;
    if (a < 0 || b < 0)
      continue;
    // Magnitudes are blended, since one extremum may be a crest and the other a trough. With s =
    // 10, a = 8 and b = 13, q is 0.4 and the value is 0.6 |y[8]| + 0.4 |y[13]|.
    const double q = static_cast<float>(static_cast<double>(s - a) / (b - a));
    row[t] = static_cast<float>((1.0 - q) * std::fabs(y[a]) + q * std::fabs(y[b]));
  }
  return row;
}

std::vector<float> Sine(double frequency, double amplitude, double sr, double seconds) {
  std::vector<float> out(static_cast<size_t>(sr * seconds));
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * frequency * i / sr));
  return out;
}

std::vector<float> Noise(size_t count, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> dist(-8000.0f, 8000.0f);
  std::vector<float> out(count);
  for (float& v : out)
    v = dist(gen);
  return out;
}

std::vector<int> AllBins(int count) {
  std::vector<int> bins(count);
  for (int i = 0; i < count; ++i)
    bins[i] = i;
  return bins;
}

TEST(ResonatorBank, SineOfAmplitudeAPeaksAtItsBinWithAmplitudeA) {
  const double sr = 22050.0;
  for (double f : {27.5, 55.0, 440.0, 880.0, 2093.0, 4186.0}) {
    const auto audio = Sine(f, 1000.0, sr, 2.0);
    ResonatorPass pass;
    pass.sample_rate = sr;
    pass.time_step = 0.01;
    pass.frame_count = 200;
    pass.fixed_q = 12.0;
    // The bin itself and its neighbours a semitone away.
    const std::vector<double> freqs = {f / std::pow(2.0, 1 / 12.0), f, f * std::pow(2.0, 1 / 12.0)};
    const Matrix rows = ResonatorRows(audio, pass, freqs, {0, 1, 2});
    float highest = 0.0f;
    // Frames 100 to 189 lie at 1.00 to 1.89 s, after the filter has settled even at 27.5 Hz and
    // clear of the end of the audio.
    for (int t = 100; t < 190; ++t) {
      // The envelope is read off sampled extrema, which lie up to half a sample from the true
      // crest: within 1 % in every frame up to about 1 kHz, in the best frame above.
      if (f < 1000.0) {
        EXPECT_NEAR(rows[1][t], 1000.0, 10.0) << f << " Hz frame " << t;
      }
      highest = std::max(highest, rows[1][t]);
      EXPECT_LT(rows[0][t], rows[1][t]);
      EXPECT_LT(rows[2][t], rows[1][t]);
    }
    EXPECT_NEAR(highest, 1000.0, 10.0) << f << " Hz";
  }
}

TEST(ResonatorBank, MatchesTheStraightforwardFormBitForBit) {
  const double sr = 22050.0;
  std::vector<float> audio = Noise(22050, 7);
  const auto tone = Sine(330.0, 4000.0, sr, 1.0);
  for (size_t i = 0; i < audio.size(); ++i)
    audio[i] += tone[i];
  // A Q-map of 3 bins x 4 frames with varied cells, so every interpolation weight is exercised.
  const Matrix q_map = {{5, 9, 5, 12}, {7, 5, 30, 5}, {40, 6, 5, 8}};
  std::vector<double> freqs;
  for (int i = 0; i < 29; ++i)  // 29 bins: full groups of lanes and a partial one
    freqs.push_back(27.5 * std::pow(2.0, i * 0.27));
  freqs.push_back(11025.0);  // at half the sample rate: zeros
  for (const Matrix* map : {static_cast<const Matrix*>(nullptr), &q_map}) {
    for (int passes : {1, 2}) {
      ResonatorPass pass;
      pass.sample_rate = sr;
      pass.time_step = 0.005;
      pass.frame_count = 200;
      pass.passes = passes;
      pass.fixed_q = 5.0;
      pass.q_map = map;
      pass.bin_count = freqs.size();
      // With the bin at half the rate the call has 30 bins, so each lane count leaves a partial
      // group: 4 lanes give seven groups and 2 bins over, 24 lanes one group and 6 over.
      for (int lanes : {4, 8, 16, 24}) {
        const Matrix rows = ResonatorRows(audio, pass, freqs, AllBins(freqs.size()), lanes);
        for (size_t b = 0; b < freqs.size(); ++b) {
          const std::vector<float> expected = ReferenceRow(audio, pass, freqs[b], b);
          ASSERT_EQ(rows[b], expected)
              << "bin " << b << " passes " << passes << " q-map " << !!map << " lanes " << lanes;
        }
      }
    }
  }
}

TEST(ResonatorBank, RowDoesNotDependOnTheBinsSharingTheCall) {
  const auto audio = Noise(8000, 3);
  ResonatorPass pass;
  pass.frame_count = 30;
  const std::vector<double> freqs = {100, 200, 300, 400, 500, 600, 700, 800, 900, 1000};
  const Matrix all = ResonatorRows(audio, pass, freqs, AllBins(freqs.size()));
  // One bin alone must give exactly the row it has among ten, so bins can be split into groups in
  // different ways without changing the result.
  for (int b = 0; b < 10; ++b)
    EXPECT_EQ(ResonatorRows(audio, pass, freqs, {b})[0], all[b]) << b;
}

TEST(ResonatorBank, DegenerateInputsGiveZeros) {
  ResonatorPass pass;
  pass.frame_count = 1;  // a single frame is never filtered
  EXPECT_EQ(ResonatorRows(Sine(440, 1000, 22050, 0.1), pass, {440.0}, {0}),
            Matrix(1, std::vector<float>(1, 0.0f)));
  pass.frame_count = 5;
  const Matrix silence = ResonatorRows(std::vector<float>(4000, 0.0f), pass, {30.0, 440.0}, {0, 1});
  EXPECT_EQ(silence, Matrix(2, std::vector<float>(5, 0.0f)));
  // Too few samples for the read-out.
  EXPECT_EQ(ResonatorRows({1.0f, -1.0f}, pass, {440.0}, {0}), Matrix(1, std::vector<float>(5)));
}

TEST(ResonatorBank, BinsNearAndAboveHalfTheRateStayFinite) {
  // 8 kHz audio, as an AMR file gives it: the top keys lie above 4 kHz.
  const double sr = 8000.0;
  const auto audio = Noise(8000, 11);
  ResonatorPass pass;
  pass.sample_rate = sr;
  pass.frame_count = 100;
  const std::vector<double> freqs = {3900.0, 3999.9, 4000.0, 4186.0};
  const Matrix rows = ResonatorRows(audio, pass, freqs, {0, 1, 2, 3});
  for (const auto& row : rows)
    for (float v : row)
      EXPECT_TRUE(std::isfinite(v));
  EXPECT_EQ(rows[2], std::vector<float>(100, 0.0f));
  EXPECT_EQ(rows[3], std::vector<float>(100, 0.0f));
  // Rows of zeros would pass the finite check, so a bin below the limit must show some output.
  EXPECT_GT(rows[0][50], 0.0f);
}

}  // namespace
