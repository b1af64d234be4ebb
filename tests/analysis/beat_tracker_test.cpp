/*
 * Tests the decoding of beat and downbeat activations into numbered beats. BeatStateSpace lays out
 * the positions within a beat, BeatHMM repeats them for 3 or 4 beats per bar and finds the
 * likeliest path, and BeatHMMSolver picks the better meter and extends the beats to whole bars
 * around the job's region. The early tests check tables and paths inside the model, the middle
 * ones whole runs through Track, and the later ones the solver's static helpers. Activation rows
 * hold the beat value first and the downbeat value second, one row per 10 ms.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <vector>

#include "analysis/BeatHMM.h"
#include "analysis/BeatHMMSolver.h"
#include "analysis/BeatStateSpace.h"
#include "core/TranscriptionJob.h"

namespace {

using Activations = std::vector<std::vector<float>>;

// A beat every `period` frames from `first`, every `per_bar`-th of them a downbeat; every other
// frame weakly active.
Activations Pulse(int frames, int first, int period, int per_bar) {
  Activations act(frames, std::vector<float>{0.01f, 0.01f});
  // The count i starts with the first pulse, so that pulse is a downbeat whatever frame it falls
  // on.
  for (int t = first, i = 0; t < frames; t += period, ++i) {
    if (i % per_bar == 0)
      act[t] = {0.05f, 0.9f};
    else
      act[t] = {0.9f, 0.05f};
  }
  return act;
}

struct Tracked {
  std::vector<Beat> beats;
  int numerator = 0;
};

// Runs the solver on a job whose region is exactly as long as the activations, at 0.01 s per
// frame. The numerator stays 0 if no beats come back, since front() needs a non-empty list.
Tracked Track(const Activations& act, int threads = 2, double start = 0.0) {
  TranscriptionJob job;
  job.thread_count_ = threads;
  job.start_time_ = start;
  job.stop_time_ = start + act.size() * 0.01;
  BeatHMMSolver solver;
  solver.Calculate(act, &job);
  Tracked out;
  out.beats = job.beats_;
  if (!job.beats_.empty())
    out.numerator = job.beats_analyzer_.TimeSignature(job.beats_.front()).first;
  return out;
}

TEST(BeatTrackerTest, StateSpaceAndTransitionCounts) {
  const BeatStateSpace beat;
  EXPECT_EQ(beat.num_states_, 3719);
  EXPECT_EQ(beat.num_intervals_, 60);
  // The shortest beat lasts 28 frames and takes states 0 to 27; the next lasts 29 and starts at
  // state 28.
  EXPECT_EQ(beat.first_states_[1], 28);
  EXPECT_EQ(beat.last_states_[0], 27);
  EXPECT_EQ(beat.last_states_.back(), 3718);
  // Positions are fractions of a beat and never reach 1: the state 14 steps into the 29-frame beat
  // is at 14/29.
  EXPECT_DOUBLE_EQ(beat.state_positions_[28 + 14], 14.0 / 29);

  // Each beat of the bar adds the same 5412 transitions: 3 * 5412 = 16236 and 4 * 5412 = 21648.
  for (const auto& [k, transitions] : {std::pair<int, int>{3, 16236}, {4, 21648}}) {
    const BeatHMM hmm(k, beat);
    const TransitionModel& tm = hmm.transition_model_;
    EXPECT_EQ(tm.num_states_, k * 3719);
    EXPECT_EQ(tm.num_transitions_, transitions);
    // The sources of destination d lie from pointers_[d] up to but not including pointers_[d + 1],
    // so the table needs one entry more than there are states.
    ASSERT_EQ(tm.pointers_.size(), static_cast<size_t>(k * 3719 + 1));
    // Per destination: ascending sources, no self-transition, and for every source the outgoing
    // probabilities sum to 1.
    std::vector<double> out_sum(tm.num_states_, 0.0);
    for (int d = 0; d < tm.num_states_; ++d) {
      // Strictly less means that every state can be reached from at least one other.
      ASSERT_LT(tm.pointers_[d], tm.pointers_[d + 1]) << d;
      for (int i = tm.pointers_[d]; i < tm.pointers_[d + 1]; ++i) {
        EXPECT_NE(tm.prev_states_[i], d);
        if (i > tm.pointers_[d]) {
          EXPECT_LT(tm.prev_states_[i - 1], tm.prev_states_[i]);
        }
        out_sum[tm.prev_states_[i]] += tm.probabilities_[i];
      }
    }
    for (int s = 0; s < tm.num_states_; ++s)
      ASSERT_NEAR(out_sum[s], 1.0, 1e-12) << s;

    const std::vector<int>& classes = hmm.observation_model_.state_classes_;
    EXPECT_EQ(classes[0], ObservationModel::kDownbeat);
    EXPECT_EQ(classes[1], ObservationModel::kDownbeat);  // 1/28 < 1/16
    EXPECT_EQ(classes[2], ObservationModel::kNoBeat);    // 2/28 > 1/16
    // State 3719 is position 0 of the bar's second beat, so it is an ordinary beat, while the same
    // position in the first beat is a downbeat.
    EXPECT_EQ(classes[3719], ObservationModel::kBeat);
    EXPECT_EQ(classes[3719 + 2], ObservationModel::kNoBeat);
  }
}

TEST(BeatTrackerTest, ObservationLikelihoodsStayFinite) {
  const BeatHMM hmm(3, BeatStateSpace());
  const ObservationModel& om = hmm.observation_model_;
  const std::array<double, 3> normal = om.LogDensities(0.25f, 0.5f);
  // The results come in the order no beat, beat, downbeat. What remains, 1 - 0.25 - 0.5 = 0.25, is
  // shared over the other 15 sixteenths of a beat.
  EXPECT_DOUBLE_EQ(normal[0], std::log(0.25 / 15));
  EXPECT_DOUBLE_EQ(normal[1], std::log(0.25));
  EXPECT_DOUBLE_EQ(normal[2], std::log(0.5));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Taken as they are, these inputs would break the logarithm: a zero gives minus infinity, and
  // 0.7 + 0.6 leaves a negative remainder. One such value would spoil the path scores, which are
  // sums of these.
  for (const auto& [a, d] : std::vector<std::pair<float, float>>{
           {0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {0.7f, 0.6f}, {nan, 0.5f}, {-1.0f, 2.0f}}) {
    for (const double v : om.LogDensities(a, d)) {
      EXPECT_TRUE(std::isfinite(v)) << a << " " << d;
    }
  }
}

// The straightforward Viterbi: one int back pointer per state and frame.
std::vector<int> PlainViterbi(const BeatHMM& hmm, const Activations& act, double* log_prob) {
  const TransitionModel& tm = hmm.transition_model_;
  const int states = tm.num_states_;
  // The range comes from the model, so its Calculate has to run first, on the same activations. At
  // least one frame is needed, because the path is filled from its last element.
  const int frames = hmm.last_frame_ - hmm.first_frame_;
  // Every state is equally likely before the first frame.
  std::vector<double> prev(states, std::log(1.0 / states)), cur(states);
  std::vector<std::vector<int>> back(frames, std::vector<int>(states, 0));
  for (int t = 0; t < frames; ++t) {
    const auto& row = act[hmm.first_frame_ + t];
    const auto obs = hmm.observation_model_.LogDensities(row[0], row[1]);
    for (int s = 0; s < states; ++s) {
      double best = -std::numeric_limits<double>::infinity();
      for (int i = tm.pointers_[s]; i < tm.pointers_[s + 1]; ++i) {
        // The test compares the final score exactly, and floating-point sums depend on their
        // order. Regrouping these three terms could change the last bit.
        const double v = prev[tm.prev_states_[i]] + obs[hmm.observation_model_.state_classes_[s]] +
                         tm.log_probabilities_[i];
        // On a tie the first source stays, and as sources ascend that is the lowest state. The
        // model has to break ties the same way for the paths to agree.
        if (v > best) {
          best = v;
          back[t][s] = tm.prev_states_[i];
        }
      }
      cur[s] = best;
    }
    prev.swap(cur);
  }
  // max_element returns the first of equal maxima, so here too the lowest state wins.
  const int final_state =
      static_cast<int>(std::max_element(prev.begin(), prev.end()) - prev.begin());
  *log_prob = prev[final_state];
  std::vector<int> path(frames);
  path[frames - 1] = final_state;
  // The walk stops at frame 1, since the pointers of frame 0 lead to the state before any frame.
  for (int t = frames - 1; t > 0; --t)
    path[t - 1] = back[t][path[t]];
  return path;
}

TEST(BeatTrackerTest, CompactBackPointersGiveThePlainPath) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(0.0f, 0.5f);
  Activations act = Pulse(260, 5, 41, 3);
  // The noise adds up to 0.15 to each value, and about one row in 17 loses its beat activation
  // altogether.
  for (auto& row : act) {  // noisy, with some exact zeros
    row[0] = std::min(1.0f, row[0] + u(rng) * 0.3f);
    row[1] = std::min(1.0f, row[1] + u(rng) * 0.3f);
    if (rng() % 17 == 0)
      row[0] = 0.0f;
  }
  for (const int k : {3, 4}) {
    BeatHMM hmm(k, BeatStateSpace());
    hmm.Calculate(act);
    ASSERT_TRUE(hmm.completed_);
    double plain_log_prob = 0.0;
    EXPECT_EQ(hmm.path_, PlainViterbi(hmm, act, &plain_log_prob));
    EXPECT_EQ(hmm.log_probability_, plain_log_prob);
  }
}

TEST(BeatTrackerTest, InactiveLeadingAndTrailingFramesAreNotDecoded) {
  BeatHMM hmm(3, BeatStateSpace());
  Activations quiet(40, std::vector<float>{0.01f, 0.04f});
  hmm.Calculate(quiet);
  // No value reaches 0.05, so there is nothing to trim to and all 40 frames are decoded.
  EXPECT_EQ(hmm.first_frame_, 0);
  EXPECT_EQ(hmm.last_frame_, 40);
  EXPECT_EQ(hmm.path_.size(), 40u);

  Activations middle = quiet;
  middle[10] = {0.05f, 0.0f};
  middle[15] = {0.3f, 0.0f};
  middle[20] = {0.0f, 0.06f};
  hmm.Calculate(middle);
  // Frame 10 counts as active with exactly 0.05, and frame 20 through its downbeat value alone.
  // last_frame_ is one past the last active frame, so 21 - 10 = 11 frames are decoded.
  EXPECT_EQ(hmm.first_frame_, 10);
  EXPECT_EQ(hmm.last_frame_, 21);
  EXPECT_EQ(hmm.path_.size(), 11u);

  Activations single = quiet;
  single[33] = {0.5f, 0.0f};
  hmm.Calculate(single);
  // The same model is used again, so each call has to set the range anew. One active frame gives a
  // range of length 1.
  EXPECT_EQ(hmm.first_frame_, 33);
  EXPECT_EQ(hmm.last_frame_, 34);

  BeatHMM untouched(4, BeatStateSpace());
  untouched.Calculate({});
  EXPECT_TRUE(untouched.path_.empty());
  EXPECT_EQ(untouched.last_frame_, 0);
}

// Beats of the tracker's own stretches: those inside the activations' frames.
std::vector<Beat> Inside(const std::vector<Beat>& beats, double start, double stop) {
  std::vector<Beat> in;
  for (const Beat& b : beats) {
    if (b.time_ >= start && b.time_ < stop)
      in.push_back(b);
  }
  return in;
}

TEST(BeatTrackerTest, RegularPulseGivesItsBeatsAndMeter) {
  for (const int per_bar : {4, 3}) {
    const int frames = 1230;
    const Activations act = Pulse(frames, 20, 50, per_bar);
    const Tracked tracked = Track(act);
    EXPECT_EQ(tracked.numerator, per_bar);
    EXPECT_EQ(tracked.beats.front().numerator_, per_bar);
    EXPECT_EQ(tracked.beats.front().denominator_, 4);
    const std::vector<Beat> in = Inside(tracked.beats, 0.0, frames * 0.01);
    // Pulses fall on frames 20, 70, up to 1220, which makes 25 below 1230.
    ASSERT_EQ(in.size(), 25u) << per_bar;
    for (size_t i = 0; i < in.size(); ++i) {
      EXPECT_NEAR(in[i].time_, (20 + 50 * i) * 0.01, 1e-9) << i;
      EXPECT_EQ(in[i].number_, static_cast<int>(i % per_bar) + 1) << i;
    }
    // Whole bars beyond both ends.
    EXPECT_EQ(tracked.beats.front().number_, 1);
    // The pulse at 0.20 s is already beat 1 but does not lie before the region. A whole bar is
    // therefore put in front, which in 4/4 begins at 0.20 - 4 * 0.5 = -1.8 s.
    EXPECT_LT(tracked.beats.front().time_, 0.0);
    EXPECT_EQ(tracked.beats.back().number_, per_bar);
    EXPECT_GT(tracked.beats.back().time_, frames * 0.01);
  }
}

TEST(BeatTrackerTest, BeatTimesCountFromTheRegionStartAndThreadsDoNotMatter) {
  const Activations act = Pulse(700, 33, 50, 4);
  const Tracked one = Track(act, 1, 12.5);
  const Tracked eight = Track(act, 8, 12.5);
  ASSERT_EQ(one.beats.size(), eight.beats.size());
  for (size_t i = 0; i < one.beats.size(); ++i) {
    // Exact equality is meant: the thread count may change neither the path nor the times.
    EXPECT_EQ(one.beats[i].time_, eight.beats[i].time_);
    EXPECT_EQ(one.beats[i].number_, eight.beats[i].number_);
  }
  const std::vector<Beat> in = Inside(one.beats, 12.5, 19.5);
  ASSERT_FALSE(in.empty());
  // The bars added before 12.5 s are filtered out, so the first beat left is the pulse of frame
  // 33.
  EXPECT_NEAR(in[0].time_, 12.5 + 0.33, 1e-9);
  EXPECT_EQ(in[0].number_, 1);
}

TEST(BeatTrackerTest, HypothesisChoice) {
  const BeatStateSpace space;
  BeatHMM three(3, space), four(4, space);
  three.completed_ = four.completed_ = true;
  three.log_probability_ = four.log_probability_ = -100.0;
  // The models are never run here; their flags and scores are set by hand to reach each branch.
  EXPECT_EQ(BeatHMMSolver::ChooseHypothesis({&three, &four}), &three);  // equal: 3 beats
  four.log_probability_ = -99.0;
  EXPECT_EQ(BeatHMMSolver::ChooseHypothesis({&three, &four}), &four);
  // One that ran out of memory keeps log probability 0 and must not win.
  four.completed_ = false;
  four.log_probability_ = 0.0;
  EXPECT_EQ(BeatHMMSolver::ChooseHypothesis({&three, &four}), &three);
  three.completed_ = false;
  // With no finished model there is no choice, and the caller has to expect a null pointer.
  EXPECT_EQ(BeatHMMSolver::ChooseHypothesis({&three, &four}), nullptr);
}

TEST(BeatTrackerTest, BeatNumbers) {
  EXPECT_EQ(BeatHMMSolver::NextBeatNumber(3, 4), 4);
  EXPECT_EQ(BeatHMMSolver::NextBeatNumber(4, 4), 1);
  EXPECT_EQ(BeatHMMSolver::NextBeatNumber(3, 3), 1);
  EXPECT_EQ(BeatHMMSolver::PreviousBeatNumber(1, 4), 4);
  // 0 lies below the valid numbers 1 to 3 and still wraps to the last beat instead of giving -1.
  EXPECT_EQ(BeatHMMSolver::PreviousBeatNumber(0, 3), 3);
  EXPECT_EQ(BeatHMMSolver::PreviousBeatNumber(3, 4), 2);
}

// One call of EnsureMinimumBeats: k beats per bar, the region from start to stop, and the beats
// already in the job.
struct MinimumCase {
  const char* name;
  int k;
  double start, stop;
  std::vector<std::pair<int, double>> beats;     // (number, time) handed in
  std::vector<std::pair<int, double>> expected;  // whole list; empty: check invariants only
  bool covers = true;  // damaged: still a downbeat before start and a bar end after stop
};

TEST(BeatTrackerTest, EnsureMinimumBeatsTable) {
  const double kNaN = std::numeric_limits<double>::quiet_NaN();
  const double kInf = std::numeric_limits<double>::infinity();
  const double f = BeatHMMSolver::kFastestBeatInterval;
  // With fewer than two beats the spacing is 0.5 s. The grid must begin with a beat 1 strictly
  // before start, so for the lone beat 3 at 1.0 the beat 1 at 0.0 is not enough and another bar
  // goes back to -1.5. With more beats the outer intervals repeat: 0.9 - 0.3 = 0.6 leads back to
  // -0.3 and -0.9, and 1.9 - 1.5 = 0.4 on to 2.3 and 2.7.
  const std::vector<MinimumCase> cases = {
      {"no beat, 4/4, start 0",
       4,
       0.0,
       1.2,
       {},
       {{1, -2.0}, {2, -1.5}, {3, -1.0}, {4, -0.5}, {1, 0.0}, {2, 0.5}, {3, 1.0}, {4, 1.5}}},
      {"lone beat 3 of 3",
       3,
       0.0,
       1.6,
       {{3, 1.0}},
       {{1, -1.5},
        {2, -1.0},
        {3, -0.5},
        {1, 0.0},
        {2, 0.5},
        {3, 1.0},
        {1, 1.5},
        {2, 2.0},
        {3, 2.5}}},
      {"already complete",
       3,
       1.0,
       2.0,
       {{1, 0.9}, {2, 1.4}, {3, 2.1}},
       {{1, 0.9}, {2, 1.4}, {3, 2.1}}},
      {"first and last intervals repeat",
       4,
       0.0,
       2.0,
       {{3, 0.3}, {4, 0.9}, {1, 1.5}, {2, 1.9}},
       {{1, -0.9}, {2, -0.3}, {3, 0.3}, {4, 0.9}, {1, 1.5}, {2, 1.9}, {3, 2.3}, {4, 2.7}}},
      {"equal times", 4, 0.0, 3.0, {{1, 1.0}, {2, 1.0}, {3, 1.0}}, {}},
      {"decreasing times", 3, 0.0, 3.0, {{1, 2.0}, {2, 1.0}, {3, 0.5}}, {}},
      {"tiny positive interval", 4, 0.0, 5.0, {{1, 2.0}, {2, 2.0 + 1e-300}}, {}},
      {"non-finite times", 4, 0.0, 2.0, {{1, kNaN}, {2, 1.0}, {3, kInf}, {4, 1.5}}, {}},
      {"all non-finite", 3, 0.0, 2.0, {{1, kNaN}, {2, -kInf}}, {}},
      {"huge times", 4, 0.0, 2.0, {{1, 1e300}, {2, -1e300}}, {}, false},
      {"non-finite region", 4, kNaN, kInf, {{1, 1.0}, {2, 1.5}}, {}},
      {"damaged numerator", 0, 0.0, 2.0, {{1, 1.0}, {2, 1.5}}, {}},
  };
  for (const MinimumCase& c : cases) {
    SCOPED_TRACE(c.name);
    TranscriptionJob job;
    job.start_time_ = c.start;
    job.stop_time_ = c.stop;
    for (const auto& [number, time] : c.beats) {
      Beat b;
      b.number_ = number;
      b.time_ = time;
      job.beats_.push_back(b);
    }
    BeatHMMSolver::EnsureMinimumBeats(c.k, &job);
    const std::vector<Beat>& out = job.beats_;
    if (!c.expected.empty()) {
      ASSERT_EQ(out.size(), c.expected.size());
      for (size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(out[i].number_, c.expected[i].first) << i;
        EXPECT_NEAR(out[i].time_, c.expected[i].second, 1e-9) << i;
      }
      continue;
    }
    // Damaged input: bounded, finite, and the added beats are at least the fastest beat apart.
    const double span = std::isfinite(c.stop - c.start) ? c.stop - c.start : 0.0;
    // An interval of zero or less would never get to the end of the region. The limit allows, on
    // each side, the region filled at the fastest beat plus two bars and two beats, on top of the
    // beats handed in.
    EXPECT_LE(out.size(), c.beats.size() + 2 * (std::ceil(span / f) + 2 * std::max(c.k, 1) + 2));
    ASSERT_GE(out.size(), 2u);
    for (const Beat& b : out)
      EXPECT_TRUE(std::isfinite(b.time_));
    // Only a finite region and a valid meter give ends to test against. The other cases just have
    // to stay finite and bounded.
    if (c.covers && c.k >= 1 && std::isfinite(c.start) && std::isfinite(c.stop)) {
      EXPECT_EQ(out.front().number_, 1);
      EXPECT_LT(out.front().time_, c.start);
      EXPECT_EQ(out.back().number_, c.k);
      EXPECT_GT(out.back().time_, c.stop);
    }
  }
}

TEST(BeatTrackerTest, TooShortDecodedStretchStillGivesAGrid) {
  // A few active frames in the middle of a beat: no beat region is reached, the grid is made
  // of whole bars around the region all the same.
  Activations act(30, std::vector<float>{0.0f, 0.0f});
  // Only these two frames reach the activity threshold, so the decoded stretch is far shorter than
  // the shortest beat of 28 frames.
  act[14] = act[15] = {0.06f, 0.0f};
  const Tracked tracked = Track(act, 2, 0.0);
  ASSERT_GE(tracked.beats.size(), 2u);
  EXPECT_EQ(tracked.beats.front().number_, 1);
  EXPECT_LT(tracked.beats.front().time_, 0.0);
  EXPECT_GT(tracked.beats.back().time_, 0.3);
  EXPECT_EQ(tracked.beats.back().number_, tracked.numerator);
}

}  // namespace
