/*
 * Resamples with weighted sums over a coefficient table that is worked out once. The constructor
 * chooses the number of phases and fills a row of taps for each; Sample turns an output index into
 * an input position and applies the row of its phase; Resample runs Sample over blocks of outputs
 * in parallel. The methods only read the object after construction, so the workers share the table
 * without locking.
 */
#include "SincResampler.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "core/Check.h"
#include "core/RunMultithread.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kZeroCrossings = 32;
constexpr double kPassFraction = 0.95;
constexpr double kKaiserBeta = 9.0;

// Modified Bessel function of the first kind, order 0 (power series).
double BesselI0(double x) {
  double sum = 1.0, term = 1.0;
  const double q = x * x / 4.0;
  // For larger x the terms grow before they shrink; the loop ends once a term no longer changes
  // the sum in double precision.
  for (int k = 1; k < 100 && term > sum * 1e-17; ++k) {
    term *= q / (static_cast<double>(k) * k);
    sum += term;
  }
  return sum;
}

bool IsWhole(double rate) {
  return rate > 0.0 && rate < 1e9 && std::floor(rate) == rate;
}

}  // namespace

SincResampler::SincResampler(double from_rate, double to_rate)
    : from_rate_(from_rate), to_rate_(to_rate) {
  IVC_CHECK(from_rate > 0.0 && to_rate > 0.0);
  if (IsWhole(from_rate) && IsWhole(to_rate)) {
    const int64_t from = static_cast<int64_t>(from_rate), to = static_cast<int64_t>(to_rate);
    const int64_t g = std::gcd(from, to);
    // 44100 to 48000 Hz has g = 300, hence 160 phases and a step of 147; 44100 to 44101 Hz would
    // need 44101 phases and falls back to rounded ones.
    if (to / g <= kMaxPhases) {
      rational_ = true;
      phases_ = static_cast<int>(to / g);
      step_ = from / g;
    }
  }
  if (!rational_)
    phases_ = kMaxPhases;

  // Cut-off in cycles per input sample; the kernel spans kZeroCrossings of its own zeros.
  const double cutoff = 0.5 * kPassFraction * std::min(1.0, to_rate / from_rate);
  const double radius = kZeroCrossings / (2.0 * cutoff);  // input samples
  // 44100 to 22050 Hz gives a radius of 67.4 and so 68 taps a side; when the rate rises it is 34.
  half_taps_ = static_cast<int>(std::ceil(radius));
  const int taps = 2 * half_taps_;
  const double i0_beta = BesselI0(kKaiserBeta);
  coefficients_.resize(static_cast<size_t>(phases_) * taps);
  for (int p = 0; p < phases_; ++p) {
    const double fraction = static_cast<double>(p) / phases_;
    std::vector<double> c(taps);
    double sum = 0.0;
    for (int m = 0; m < taps; ++m) {
      // Tap m reads input floor(x) - half_taps_ + 1 + m, at distance d from the position x.
      const double d = fraction + half_taps_ - 1 - m;
      // Taps past the radius keep weight 0, which also keeps the square root's argument positive.
      if (std::fabs(d) >= radius)
        continue;
      const double z = 2.0 * cutoff * d;
      const double sinc = z == 0.0 ? 1.0 : std::sin(kPi * z) / (kPi * z);
      const double u = d / radius;
      c[m] = sinc * BesselI0(kKaiserBeta * std::sqrt(1.0 - u * u)) / i0_beta;
      sum += c[m];
    }
    for (int m = 0; m < taps; ++m)
      coefficients_[static_cast<size_t>(p) * taps + m] = static_cast<float>(c[m] / sum);
  }
}

float SincResampler::Sample(const std::vector<float>& input, int64_t j) const {
  int64_t base;
  int phase;
  if (rational_) {
    const int64_t position = j * step_;  // in 1/phases_ input samples
    base = position / phases_;
    phase = static_cast<int>(position % phases_);
  } else {
    const double x = j * (from_rate_ / to_rate_);
    base = static_cast<int64_t>(std::floor(x));
    phase = static_cast<int>(std::lround((x - base) * phases_));
    // A fraction such as 0.99995 rounds to phase 8192, one row past the table; it becomes phase 0
    // of the next input sample.
    if (phase == phases_) {
      ++base;
      phase = 0;
    }
  }
  const int taps = 2 * half_taps_;
  const float* c = coefficients_.data() + static_cast<size_t>(phase) * taps;
  const int64_t first = base - half_taps_ + 1;
  const int64_t size = static_cast<int64_t>(input.size());
  // Clips the taps to the input without rescaling the rest. For j = 0 and 34 taps a side, first is
  // -33 and the sum starts at m = 33.
  const int64_t lo = std::max<int64_t>(0, -first);
  const int64_t hi = std::min<int64_t>(taps, size - first);
  double sum = 0.0;
  for (int64_t m = lo; m < hi; ++m)
    sum += static_cast<double>(c[m]) * input[first + m];
  return static_cast<float>(sum);
}

std::vector<float> SincResampler::Resample(const std::vector<float>& input, int64_t count,
                                           int thread_count) const {
  std::vector<float> output(std::max<int64_t>(count, 0));
  // 100000 outputs make two blocks, 0 to 65535 and 65536 to 99999, which never write the same
  // element.
  constexpr int64_t kBlock = 1 << 16;
  const int64_t blocks = (static_cast<int64_t>(output.size()) + kBlock - 1) / kBlock;
  RunMultithread runner(static_cast<int>(blocks), thread_count, [&](int block, int) {
    const int64_t end = std::min<int64_t>(output.size(), (block + 1) * kBlock);
    for (int64_t j = block * kBlock; j < end; ++j)
      output[j] = Sample(input, j);
  });
  runner.Run();
  return output;
}
