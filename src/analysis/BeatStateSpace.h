#pragma once

#include <vector>

// The states of one beat for the bar tracker: for every beat period of the interval table (in
// 10 ms frames, 28 to 109, about 215 to 55 beats per minute) one state per frame of the period.
// States are numbered interval by interval in table order.
class BeatStateSpace {
 public:
  BeatStateSpace();

  std::vector<int> intervals_;           // beat periods in frames, ascending
  std::vector<int> first_states_;        // per interval: its first state
  std::vector<int> last_states_;         // per interval: its last state
  std::vector<double> state_positions_;  // per state: position within the beat, in [0, 1)
  std::vector<int> state_intervals_;     // per state: the period (frames) it belongs to
  int num_states_ = 0;
  int num_intervals_ = 0;
};
