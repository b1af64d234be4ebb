#pragma once

#include <cstdint>
#include <vector>

// Band-limited change of sample rate by a Kaiser-windowed sinc (32 zero crossings each side,
// pass band up to 95 % of the lower Nyquist frequency, about 90 dB stop-band attenuation).
// Output sample j lies at the time j / to_rate, input sample i at i / from_rate, so both
// streams start at the same instant and the filter adds no delay; samples outside the input
// count as 0. The coefficients are tabulated per filter phase: exactly for integer rates whose
// ratio needs at most kMaxPhases phases, otherwise with the phase rounded to 1/kMaxPhases of
// an input sample. Every phase is normalised to unit gain at 0 Hz.
class SincResampler {
 public:
  static constexpr int kMaxPhases = 8192;

  SincResampler(double from_rate, double to_rate);

  // `count` output samples; the work is split over thread_count (>= 1) workers with identical
  // results for any count.
  std::vector<float> Resample(const std::vector<float>& input, int64_t count,
                              int thread_count) const;
  // Output sample j (0-based).
  float Sample(const std::vector<float>& input, int64_t j) const;

 private:
  double from_rate_;
  double to_rate_;
  bool rational_ = false;
  int64_t step_ = 0;  // rational: input advance per output sample, in 1/phases_ units
  int phases_ = 0;
  int half_taps_ = 0;                // taps on each side of the output position
  std::vector<float> coefficients_;  // [phase][tap], 2 x half_taps_ per phase
};
