#pragma once

#include <array>
#include <vector>

class MeasureStateSpace;

// What the bar tracker expects to observe in each state: the first 1/lambda of beat 0 is the
// downbeat region (class 2), the first 1/lambda of every other beat a beat region (class 1),
// the rest no beat (class 0).
class ObservationModel {
 public:
  enum Class { kNoBeat = 0, kBeat = 1, kDownbeat = 2 };

  explicit ObservationModel(const MeasureStateSpace& space);

  // Natural-log likelihoods of one frame for the three classes, from its beat and downbeat
  // activations (0..1): log((1 - a - d) / (lambda - 1)), log(a), log(d). A probability that is
  // not positive (an activation of exactly 0, a sum of 1 or more, or a non-finite input) counts
  // as the smallest positive float, so every likelihood is finite and a path always exists;
  // positive single-precision activations are never changed by this.
  std::array<double, 3> LogDensities(float beat, float downbeat) const;

  std::vector<int> state_classes_;  // per state: Class
  int lambda_ = 16;
};
