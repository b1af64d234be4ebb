/*
 * Tests each bin against its window and leaps past the window after a hit; of two equal
 * neighbouring maxima neither counts as a peak.
 */
#include "DftPeaks.h"

#include <algorithm>

void DftPeaks(const std::vector<double>& magnitudes, std::vector<int>* peaks) {
  const int n = static_cast<int>(magnitudes.size());
  int i = 0;
  while (i < n) {
    const int lo = std::max(i - 2, 0);
    const int hi = std::min(lo + 4, n - 1);
    bool peak = true;
    for (int j = lo; j <= hi && peak; ++j)
      peak = j == i || magnitudes[j] < magnitudes[i];
    if (peak) {
      peaks->push_back(i);
      i = hi + 1;
    } else {
      ++i;
    }
  }
}
