/*
 * Builds the tracker's transitions as a list of triples and packs them by destination state. The
 * constructor collects the steps inside a period, adds the beat changes weighted by
 * ExponentialTransition, sorts the list and hands it to MakeSparse, which relies on that order.
 * The logarithms are taken last and share the indices of probabilities_.
 */
#include "TransitionModel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>

#include "MeasureStateSpace.h"

namespace {
constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
}  // namespace

TransitionModel::TransitionModel(const MeasureStateSpace& space) {
  std::set<int> first_states;
  for (const auto& beat : space.first_states_)
    first_states.insert(beat.begin(), beat.end());

  std::vector<std::tuple<int, int, double>> transitions;
  for (int s = 0; s < space.num_states_; ++s) {
    // The first state of a period has no predecessor within it; its sources come from the beat
    // changes below.
    if (first_states.count(s) == 0)
      transitions.emplace_back(s, s - 1, 1.0);
  }

  const int beats = space.beats_per_bar_;
  for (int b = 0; b < beats; ++b) {
    // The beat before b, wrapping round: with 4 beats, b = 0 gives (0 + 3) % 4 = 3.
    const std::vector<int>& sources = space.last_states_[(b + beats - 1) % beats];
    const std::vector<int>& destinations = space.first_states_[b];
    std::vector<int> from, to;
    for (const int s : sources)
      from.push_back(space.state_intervals_[s]);
    for (const int d : destinations)
      to.push_back(space.state_intervals_[d]);
    std::vector<std::vector<double>> matrix(from.size(), std::vector<double>(to.size()));
    ExponentialTransition(from, to, &matrix);
    for (size_t i = 0; i < from.size(); ++i) {
      for (size_t j = 0; j < to.size(); ++j) {
        // Zeros are not stored, so the logarithm below never meets one.
        if (matrix[i][j] != 0.0)
          transitions.emplace_back(destinations[j], sources[i], matrix[i][j]);
      }
    }
  }

  // 64 bits wide because destination * n + source would overflow an int from about 46,000 states.
  const int64_t n = space.num_states_;
  std::sort(transitions.begin(), transitions.end(), [n](const auto& a, const auto& b) {
    return std::get<0>(a) * n + std::get<1>(a) < std::get<0>(b) * n + std::get<1>(b);
  });
  MakeSparse(transitions);
  log_probabilities_.reserve(probabilities_.size());
  for (const double p : probabilities_)
    log_probabilities_.push_back(std::log(p));
  num_states_ = static_cast<int>(pointers_.size()) - 1;
  num_transitions_ = static_cast<int>(probabilities_.size());
}

void TransitionModel::ExponentialTransition(const std::vector<int>& from_intervals,
                                            const std::vector<int>& to_intervals,
                                            std::vector<std::vector<double>>* matrix) const {
  for (size_t i = 0; i < from_intervals.size(); ++i) {
    std::vector<double>& row = (*matrix)[i];
    double sum = 0.0;
    for (size_t j = 0; j < to_intervals.size(); ++j) {
      const double ratio = static_cast<double>(to_intervals[j]) / from_intervals[i];
      double value = std::exp(-lambda_ * std::fabs(ratio - 1.0));
      // With lambda_ at 100, a period of 50 going to 51 gives exp(-2) = 0.135, while 50 to 75
      // gives exp(-50) and is dropped.
      if (value < kEpsilon)
        value = 0.0;
      row[j] = value;
      sum += value;
    }
    // A row with every value dropped stays all zero instead of becoming 0 / 0.
    if (sum == 0.0)
      sum = kEpsilon;
    for (double& value : row)
      value /= sum;
  }
}

void TransitionModel::MakeSparse(const std::vector<std::tuple<int, int, double>>& transitions) {
  prev_states_.clear();
  probabilities_.clear();
  pointers_.assign(1, 0);
  prev_states_.reserve(transitions.size());
  probabilities_.reserve(transitions.size());
  int current = 0;
  int n = 0;
  for (const auto& [destination, source, probability] : transitions) {
    // n is the index of the first entry of the new destination: destinations 0, 0, 1 give
    // pointers_ 0, 2 and, with the closing count, 3.
    if (destination != current) {
      for (int skipped = current + 1; skipped < destination; ++skipped)
        pointers_.push_back(pointers_.back());
      pointers_.push_back(n);
      current = destination;
    }
    probabilities_.push_back(probability);
    prev_states_.push_back(source);
    ++n;
  }
  // Closes the range of the last destination, which has no successor to end it.
  pointers_.push_back(static_cast<int>(transitions.size()));
}
