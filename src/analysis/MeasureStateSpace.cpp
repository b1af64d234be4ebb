/*
 * Appends the beat space once per beat, in beat order, so that a state's index fits both per-state
 * vectors; everything is copied, and the beat space is not needed afterwards.
 */
#include "MeasureStateSpace.h"

#include "BeatStateSpace.h"

MeasureStateSpace::MeasureStateSpace(int beats_per_bar, const BeatStateSpace& beat_space)
    : beats_per_bar_(beats_per_bar), num_states_(beats_per_bar * beat_space.num_states_) {
  state_positions_.reserve(num_states_);
  state_intervals_.reserve(num_states_);
  for (int b = 0; b < beats_per_bar; ++b) {
    // With 100 states per beat, beat 2 starts at 200 and its first state 5 becomes 205.
    const int offset = b * beat_space.num_states_;
    for (int s = 0; s < beat_space.num_states_; ++s) {
      state_positions_.push_back(b + beat_space.state_positions_[s]);
      state_intervals_.push_back(beat_space.state_intervals_[s]);
    }
    std::vector<int> first, last;
    for (int j = 0; j < beat_space.num_intervals_; ++j) {
      first.push_back(beat_space.first_states_[j] + offset);
      last.push_back(beat_space.last_states_[j] + offset);
    }
    first_states_.push_back(std::move(first));
    last_states_.push_back(std::move(last));
  }
}
