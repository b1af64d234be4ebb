/*
 * Decodes per-frame activation pairs into the most probable sequence of hidden states with the
 * Viterbi algorithm. Calculate trims the frames to the stretch with activity; Viterbi then scores
 * the states frame by frame in log space, keeps back-pointers, and walks them from the best final
 * state to fill path_. The transition and observation models are built from the same state space,
 * so their state numbers agree.
 */
#include "BeatHMM.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "core/Check.h"

BeatHMM::BeatHMM(int beats_per_bar, const BeatStateSpace& beat_space)
    : beats_per_bar_(beats_per_bar),
      state_space_(beats_per_bar, beat_space),
      transition_model_(state_space_),
      observation_model_(state_space_),
      initial_distribution_(state_space_.num_states_, 1.0 / state_space_.num_states_) {}

void BeatHMM::Calculate(const std::vector<std::vector<float>>& activations) {
  const int n = static_cast<int>(activations.size());
  if (n == 0) {
    completed_ = true;
    return;
  }
  auto active = [&](int t) {
    return activations[t][0] >= threshold_ || activations[t][1] >= threshold_;
  };
  // Both ends are cut to the active frames, the end being exclusive: with 6 frames, active only at
  // 2 and 4, the range becomes 2 to 5 and path_ gets 3 entries, path_[0] belonging to frame 2.
  int first = 0;
  while (first < n && !active(first))
    ++first;
  // Without an active frame the whole input is decoded, so the range is never empty, as Viterbi
  // requires.
  if (first == n) {
    first_frame_ = 0;
    last_frame_ = n;
  } else {
    int last = n - 1;
    while (last > first && !active(last))
      --last;
    first_frame_ = first;
    last_frame_ = last + 1;
  }
  Viterbi(activations);
  completed_ = true;
}

void BeatHMM::Viterbi(const std::vector<std::vector<float>>& activations) {
  const TransitionModel& tm = transition_model_;
  const int states = tm.num_states_;
  const int frames = last_frame_ - first_frame_;
  IVC_CHECK(states == state_space_.num_states_);
  IVC_CHECK(frames > 0 && last_frame_ <= static_cast<int>(activations.size()));

  // Back-pointer slots: only for states with a choice of predecessor.
  std::vector<int> slot(states, -1);
  int slot_count = 0;
  for (int s = 0; s < states; ++s) {
    const int degree = tm.pointers_[s + 1] - tm.pointers_[s];
    IVC_CHECK(degree <= 256);  // the offset must fit in a byte
    if (degree > 1)
      slot[s] = slot_count++;
  }
  // One byte per frame and slot, holding the predecessor's offset within the state's own list
  // rather than its state number.
  std::vector<uint8_t> back(static_cast<size_t>(frames) * slot_count);

  // Runs of states whose one predecessor is the state before with probability 1 and whose
  // observation class is the same are updated in one tight loop: the score is the
  // predecessor's plus the observation (adding log 1 = 0 changes no value).
  const std::vector<int>& classes = observation_model_.state_classes_;
  struct Segment {
    int begin, end, observation_class;
    bool run;
  };
  std::vector<Segment> segments;
  // Chained states 5, 6 and 7 with classes 1, 1 and 0 give the runs [5, 7) and [7, 8); a state
  // that is not chained gets a segment to itself.
  for (int s = 0; s < states; ++s) {
    const int begin = tm.pointers_[s];
    const bool chained = tm.pointers_[s + 1] - begin == 1 && tm.prev_states_[begin] == s - 1 &&
                         tm.log_probabilities_[begin] == 0.0;
    if (chained && !segments.empty() && segments.back().run && segments.back().end == s &&
        segments.back().observation_class == classes[s]) {
      ++segments.back().end;
    } else {
      segments.push_back({s, s + 1, classes[s], chained});
    }
  }

  std::vector<double> previous(states), current(states);
  // These scores stand for the moment before the first frame: the loop applies a transition at t =
  // 0 too.
  for (int s = 0; s < states; ++s)
    previous[s] = std::log(initial_distribution_[s]);
  const double kNegInf = -std::numeric_limits<double>::infinity();

  for (int t = 0; t < frames; ++t) {
    const std::vector<float>& row = activations[first_frame_ + t];
    const std::array<double, 3> obs = observation_model_.LogDensities(row[0], row[1]);
    uint8_t* frame_back = back.data() + static_cast<size_t>(t) * slot_count;
    const double* prev = previous.data();
    double* cur = current.data();
    for (const Segment& segment : segments) {
      const double o = obs[segment.observation_class];
      if (segment.run) {
        for (int s = segment.begin; s < segment.end; ++s)
          cur[s] = prev[s - 1] + o;
        continue;
      }
      const int s = segment.begin;
      const int begin = tm.pointers_[s];
      const int end = tm.pointers_[s + 1];
      double best = kNegInf;
      int best_offset = 0;
      for (int i = begin; i < end; ++i) {
        const double score = prev[tm.prev_states_[i]] + o + tm.log_probabilities_[i];
        // Strictly greater, so of equal scores the first predecessor in the list wins.
        if (score > best) {
          best = score;
          best_offset = i - begin;
        }
      }
      cur[s] = best;
      if (slot[s] >= 0)
        frame_back[slot[s]] = static_cast<uint8_t>(best_offset);
    }
    previous.swap(current);
  }

  int final_state = 0;
  for (int s = 1; s < states; ++s) {
    if (previous[s] > previous[final_state])
      final_state = s;
  }
  log_probability_ = previous[final_state];

  // Every score is finite (the observation model never yields -inf and every state has a
  // predecessor), so a single-predecessor state always took that predecessor.
  path_.assign(frames, 0);
  path_[frames - 1] = final_state;
  // Row t of back tells how the state at t was entered from t - 1, so the walk stops before row 0,
  // whose predecessors lie ahead of the first frame.
  for (int t = frames - 1; t > 0; --t) {
    const int s = path_[t];
    const int begin = tm.pointers_[s];
    int source = 0;
    if (slot[s] >= 0)
      source = tm.prev_states_[begin + back[static_cast<size_t>(t) * slot_count + slot[s]]];
    else if (tm.pointers_[s + 1] > begin)
      source = tm.prev_states_[begin];
    path_[t - 1] = source;
  }
}
