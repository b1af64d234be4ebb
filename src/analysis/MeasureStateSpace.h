#pragma once

#include <vector>

class BeatStateSpace;

// The states of one bar of k beats: k copies of the beat space one after another. The state s
// of beat b (0-based) is b x (beat-space states) + s and has the position b + its beat-space
// position, so the integer part of a position is the beat within the bar.
class MeasureStateSpace {
 public:
  MeasureStateSpace(int beats_per_bar, const BeatStateSpace& beat_space);

  int beats_per_bar_ = 0;
  int num_states_ = 0;
  std::vector<double> state_positions_;         // per state, in [0, beats_per_bar_)
  std::vector<int> state_intervals_;            // per state: beat period in frames
  std::vector<std::vector<int>> first_states_;  // [beat][interval]
  std::vector<std::vector<int>> last_states_;   // [beat][interval]
};
