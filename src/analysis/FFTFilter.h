#pragma once

#include <vector>

// One triangular filter over FFT magnitude bins: bin start_ + j has weight weights_[j]; the
// weights sum to 1.
class FFTFilter {
 public:
  // Weight 0 at start_bin, peak at centre_bin, no weight at stop_bin: rises linearly over
  // start_bin .. centre_bin - 1, falls from 1 over centre_bin .. stop_bin - 1 (single-precision
  // steps), then normalised by the sum (taken in double; a zero sum counts as 1).
  FFTFilter(int start_bin, int centre_bin, int stop_bin);

  int start_ = 0;
  std::vector<float> weights_;
};
