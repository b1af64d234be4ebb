/*
 * Sorts state positions into three classes at construction, then turns a frame's two activations
 * into log densities whose array order matches the class numbers.
 */
#include "ObservationModel.h"

#include <cmath>
#include <limits>

#include "MeasureStateSpace.h"

namespace {

constexpr double kMinProbability = std::numeric_limits<float>::denorm_min();

double SafeLog(double p) {
  return std::log(p >= kMinProbability ? p : kMinProbability);  // NaN takes the floor too
}

}  // namespace

ObservationModel::ObservationModel(const MeasureStateSpace& space) {
  const double region = 1.0 / lambda_;
  state_classes_.reserve(space.num_states_);
  for (const double p : space.state_positions_) {
    // With lambda 16 the region is 0.0625: position 0.03 is a downbeat, 1.03 a beat, 1.5 neither.
    // The downbeat test comes first because 0.03 would pass the beat test too.
    if (p < region)
      state_classes_.push_back(kDownbeat);
    else if (p - std::trunc(p) < region)
      state_classes_.push_back(kBeat);
    else
      state_classes_.push_back(kNoBeat);
  }
}

std::array<double, 3> ObservationModel::LogDensities(float beat, float downbeat) const {
  const float sum = beat + downbeat;
  return {SafeLog((1.0 - sum) * (1.0 / (lambda_ - 1))), SafeLog(beat), SafeLog(downbeat)};
}
