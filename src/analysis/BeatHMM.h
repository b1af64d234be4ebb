#pragma once

#include <vector>

#include "MeasureStateSpace.h"
#include "ObservationModel.h"
#include "TransitionModel.h"

class BeatStateSpace;

// One bar hypothesis of the tracker (k beats per bar): decodes the most probable state path
// through a run of 10 ms frames of beat and downbeat activations with the Viterbi algorithm.
//
// Memory: only states with more than one incoming transition (the first state of every beat
// period, 60 per beat) store a back pointer per decoded frame, as the index of the winning
// transition among that state's transitions in one byte; every other state has a single
// predecessor. That is 180 or 240 bytes per frame instead of one int per state, and the path is
// the same.
class BeatHMM {
 public:
  BeatHMM(int beats_per_bar, const BeatStateSpace& beat_space);

  // Activations: one row per frame, [beat, downbeat]. Leading and trailing frames whose two
  // activations are both below threshold_ are not decoded (all frames are when none reaches
  // it). No frames: nothing changes. Sets completed_ once done; std::bad_alloc propagates and
  // leaves completed_ false.
  void Calculate(const std::vector<std::vector<float>>& activations);
  // Decodes frames first_frame_ .. last_frame_ - 1 into path_ and log_probability_.
  void Viterbi(const std::vector<std::vector<float>>& activations);

  int beats_per_bar_;
  MeasureStateSpace state_space_;
  TransitionModel transition_model_;
  ObservationModel observation_model_;
  std::vector<double> initial_distribution_;  // uniform
  double threshold_ = 0.05;
  int first_frame_ = 0;  // decoded frames: first_frame_ .. last_frame_ - 1
  int last_frame_ = 0;
  double log_probability_ = 0.0;  // of the best path
  std::vector<int> path_;         // entry t: state of frame first_frame_ + t
  // False until Calculate has returned normally: a hypothesis that ran out of memory keeps
  // log_probability_ 0, which must not be mistaken for a likely path.
  bool completed_ = false;
};
