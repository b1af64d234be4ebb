#pragma once

#include <tuple>
#include <vector>

class MeasureStateSpace;

// Sparse transition matrix of the bar tracker, stored by destination state (compressed rows):
// inside a beat period the position advances one state per frame with probability 1; from the
// last state of every period of a beat to the first state of every period of the next beat
// (the last beat wraps to the first) the probability falls off exponentially with the relative
// change of period.
class TransitionModel {
 public:
  explicit TransitionModel(const MeasureStateSpace& space);

  // M[i][j] = exp(-lambda x |to[j] / from[i] - 1|), values below the double epsilon set to 0,
  // every row then divided by its sum. `matrix` must already be sized from.size() x to.size().
  void ExponentialTransition(const std::vector<int>& from_intervals,
                             const std::vector<int>& to_intervals,
                             std::vector<std::vector<double>>* matrix) const;
  // Fills prev_states_, pointers_ and probabilities_ from (destination, source, probability)
  // triples sorted by destination, then source.
  void MakeSparse(const std::vector<std::tuple<int, int, double>>& transitions);

  // Transitions into state d: indices pointers_[d] .. pointers_[d + 1] - 1, ascending source.
  std::vector<int> prev_states_;
  std::vector<int> pointers_;  // one entry per state plus the transition count
  std::vector<double> probabilities_;
  std::vector<double> log_probabilities_;  // natural logarithms
  int num_states_ = 0;
  int num_transitions_ = 0;
  int lambda_ = 100;  // sharpness of tempo changes
};
