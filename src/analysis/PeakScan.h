#pragma once

#include <vector>

// The peak scan shared by the Q-map (rows of floats) and the onset curve (rows of doubles).
// One pass with a left valley, a top and a right valley:
// - the left valley is the index just before the first strict rise of a peak;
// - the top is the index before the first strict fall (the last index of a plateau);
// - the right valley is the last index of the strict fall, so the peak is complete only when
//   the next strict rise (or the end of a falling row) is reached.
// A fall before the first rise is ignored (a maximum at index 0 is never a top), and a row that
// ends while rising drops that last rise. Every peak is appended as PeakT(left, top, right, -1.0).
template <typename Value, typename PeakT>
void ScanPeaks(const std::vector<Value>& row, std::vector<PeakT>* peaks) {
  if (row.empty())
    return;
  int left = -1, top = -1, right = -1;
  Value previous = row[0];
  for (int k = 0; k < static_cast<int>(row.size()); ++k) {
    const Value x = row[k];
    if (x > previous) {
      if (left < 0) {
        left = k - 1;
      } else if (right >= 0) {
        peaks->emplace_back(left, top, right, -1.0);
        left = k - 1;
        top = -1;
        right = -1;
      }
      previous = x;
    } else if (x < previous) {
      if (left >= 0) {
        if (top < 0)
          top = k - 1;
        right = k;
      }
      previous = x;
    }
  }
  if (left >= 0 && right >= 0)
    peaks->emplace_back(left, top, right, -1.0);
}
