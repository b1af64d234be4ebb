/*
 * Holds amplitudes on a grid of log-spaced frequency rows and evenly spaced time columns.
 * Initialize needs time_step_ set and leaves a zeroed matrix; once that is filled,
 * CalculateStatistics derives the knee, maximum and ceiling that DisplayAmplitude maps with. Scale
 * changes amplitudes and valid statistics together, so no recount is needed.
 */
#include "Spectrogram.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Check.h"
#include "Keyboard.h"
#include "Utilities.h"

void Spectrogram::Initialize(double start, double end, double bins_per_semitone) {
  IVC_CHECK(time_step_ > 0.0);
  start_time_ = start;
  end_time_ = end;
  // Written so that a NaN or an empty region also gives the single frame at start.
  const double frames = std::trunc((end - start) / time_step_);
  // A NaN passes this negated test and takes the single-frame branch below. The test must precede
  // the cast, which is undefined for a double beyond int.
  IVC_CHECK(!(frames > std::numeric_limits<int>::max()));
  time_count_ = frames >= 1.0 ? static_cast<int>(frames) : 1;
  times_.resize(time_count_);
  for (int i = 0; i < time_count_; ++i) {
    times_[i] = start + i * time_step_;
  }
  CalculateFrequencies(bins_per_semitone);
  amplitudes_.assign(frequency_count_, std::vector<float>(time_count_, 0.0f));
}

void Spectrogram::CalculateFrequencies(double b) {
  const double f_lo = Keyboard::key_freqs_.front();
  const double f_hi = Keyboard::key_freqs_.back();
  const double n_bins = std::trunc(88.0 * b + 0.5);
  // At least two bins, so that the bins-per-octave ratio is defined.
  IVC_CHECK(b > 0.0 && n_bins >= 2.0 && n_bins <= std::numeric_limits<int>::max());
  // 1/87 divided by b: the ratio of neighbouring bins.
  const double r = std::pow(f_hi / f_lo, 0.011494252873563218 / b);
  const double h = std::trunc(b / 2.0);
  const int n = static_cast<int>(n_bins);
  frequency_count_ = n;
  frequencies_.clear();
  frequencies_.reserve(n);
  // Places f_hi so that h bins lie below the lowest key. With b = 3 there are 264 bins and h = 1:
  // the lowest key is bin 1, the highest bin 262, and their fractions are 1.5/264 and 262.5/264.
  const double f0 = f_hi / std::pow(r, h + 87.0 * b);
  for (int i = 0; i < n; ++i) {
    frequencies_.push_back(f0 * std::pow(r, i));
  }
  bins_per_semitone_ = b;
  bins_per_octave_ = (n - 1) / std::log2(frequencies_[n - 1] / frequencies_[0]);
  lowest_key_fraction_ = (h + 0.5) / n;
  highest_key_fraction_ = (87.0 * b + h + 0.5) / n;
  harmonic_offsets_.clear();
  harmonic_offsets_.push_back(0.0);
  for (int k = 2; k <= 20; ++k) {
    // Harmonic k lies log2(k) octaves up and is stored at index k - 1; at 36 bins per octave,
    // harmonic 4 is 72 bins above the fundamental.
    harmonic_offsets_.push_back(bins_per_octave_ * std::log2(static_cast<double>(k)));
  }
}

void Spectrogram::CalculateStatistics() {
  IVC_CHECK(frequency_count_ >= 1 && time_count_ >= 1);
  IVC_CHECK(amplitudes_.size() >= static_cast<size_t>(frequency_count_));
  min_ = max_ = amplitudes_[0].empty() ? 0.0f : amplitudes_[0][0];
  for (int f = 0; f < frequency_count_; ++f) {
    const std::vector<float>& row = amplitudes_[f];
    IVC_CHECK(row.size() >= static_cast<size_t>(time_count_));
    for (int t = 0; t < time_count_; ++t) {
      min_ = std::min(min_, row[t]);
      max_ = std::max(max_, row[t]);
    }
  }
  // Both percentiles over every second bin of every second frame.
  percentile_value_ = PercentileValue(amplitudes_, frequency_count_, time_count_, percentile_, 2, 2,
                                      ceiling_percentile_, &ceiling_value_, false);
  // With a knee of 0, a ceiling of 0 would flatten all larger values to 0; with ceiling and
  // maximum both 1 they display unchanged.
  if (ceiling_value_ == 0.0f) {
    ceiling_value_ = 1.0f;
    if (max_ < 1.0f) {
      max_ = 1.0f;
    }
  }
  statistics_valid_ = true;
}

float Spectrogram::DisplayAmplitude(float v) const {
  const float p = percentile_value_;
  const float m = max_;
  const float u = ceiling_value_;
  if (v <= p) {
    return v;
  }
  // A value above a maximum that does not exceed the knee can only be clipped to the ceiling.
  if (!(m > p)) {
    return u;
  }
  // With p = 10, m = 110 and u = 30, a v of 60 gives 10 + 0.5 * 20 = 20, and v = m gives u.
  return p + (v - p) / (m - p) * (u - p);
}

void Spectrogram::Scale(double s) {
  IVC_CHECK(amplitudes_.size() >= static_cast<size_t>(frequency_count_));
  for (int f = 0; f < frequency_count_; ++f) {
    std::vector<float>& row = amplitudes_[f];
    IVC_CHECK(row.size() >= static_cast<size_t>(time_count_));
    for (int t = 0; t < time_count_; ++t) {
      row[t] = static_cast<float>(row[t] * s);
    }
  }
  if (statistics_valid_) {
    min_ = static_cast<float>(min_ * s);
    max_ = static_cast<float>(max_ * s);
    percentile_value_ = static_cast<float>(percentile_value_ * s);
    ceiling_value_ = static_cast<float>(ceiling_value_ * s);
  }
  scale_ *= s;
}

// Swapping with empty vectors frees the memory, which clear() would keep. The counts keep their
// values, so after a Close the size checks in CalculateStatistics fail until Initialize runs
// again.
void Spectrogram::Close() {
  std::vector<double>().swap(times_);
  std::vector<double>().swap(frequencies_);
  std::vector<std::vector<float>>().swap(amplitudes_);
  scale_ = 1.0;
  statistics_valid_ = false;
}
