/*
 * Lays the states of all beat periods end to end in one numbering, building per-interval and
 * per-state tables in the same pass so that their indices agree.
 */
#include "BeatStateSpace.h"

namespace {

constexpr int kIntervals[] = {28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38,  39,  40,  41,  42,
                              43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53,  54,  55,  56,  58,
                              59, 60, 61, 63, 64, 65, 67, 68, 70, 71, 73,  74,  76,  78,  79,
                              81, 83, 84, 86, 88, 90, 92, 94, 96, 98, 100, 102, 105, 107, 109};

}  // namespace

BeatStateSpace::BeatStateSpace() : intervals_(std::begin(kIntervals), std::end(kIntervals)) {
  num_intervals_ = static_cast<int>(intervals_.size());
  for (const int length : intervals_) {
    // num_states_ still counts only the earlier intervals here: periods 28 and 29 take states 0 to
    // 27 and 28 to 56.
    first_states_.push_back(num_states_);
    last_states_.push_back(num_states_ + length - 1);
    const double step = 1.0 / length;
    for (int i = 0; i < length; ++i) {
      state_positions_.push_back(i * step);
      state_intervals_.push_back(length);
    }
    num_states_ += length;
  }
}
