#include "BeatHMMSolver.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "BeatHMM.h"
#include "BeatStateSpace.h"
#include "core/RunMultithread.h"
#include "core/TranscriptionJob.h"

namespace {

constexpr double kFrameSeconds = 0.01;
constexpr double kLoneBeatInterval = 0.5;
constexpr double kMaxRegionBeats = 24 * 3600 / BeatHMMSolver::kFastestBeatInterval;

Beat MakeBeat(int number, double time) {
  Beat beat;
  beat.number_ = number;
  beat.time_ = time;
  return beat;
}

// The beat that continues a constant beat interval from `from` away from `neighbour`: the
// mirror image of the neighbour, unless that interval is not a plausible beat length (equal,
// decreasing or non-finite times from a damaged list), which is replaced by the fastest one.
double ContinueInterval(double from, double neighbour, double direction) {
  const double interval = direction * (from - neighbour);
  if (std::isfinite(interval) && interval >= BeatHMMSolver::kFastestBeatInterval) {
    const double time = 2.0 * from - neighbour;
    if (std::isfinite(time))
      return time;
  }
  return from + direction * BeatHMMSolver::kFastestBeatInterval;
}

}  // namespace

void BeatHMMSolver::Calculate(const std::vector<std::vector<float>>& activations,
                              TranscriptionJob* job) {
  const BeatStateSpace beat_space;
  std::vector<std::unique_ptr<BeatHMM>> hypotheses;
  hypotheses.push_back(std::make_unique<BeatHMM>(3, beat_space));
  hypotheses.push_back(std::make_unique<BeatHMM>(4, beat_space));

  RunMultithread runner(static_cast<int>(hypotheses.size()), job->thread_count_,
                        [&](int item, int) { hypotheses[item]->Calculate(activations); });
  connect(&runner, &RunMultithread::ProgressUpdate, this, &BeatHMMSolver::ProgressUpdate,
          Qt::DirectConnection);
  connect(&runner, &RunMultithread::Message, this, &BeatHMMSolver::Message, Qt::DirectConnection);
  runner.Run();

  const BeatHMM* best = ChooseHypothesis({hypotheses[0].get(), hypotheses[1].get()});
  if (best == nullptr)
    return;
  const int k = best->beats_per_bar_;

  const std::vector<int>& path = best->path_;
  const int length = static_cast<int>(path.size());
  auto marked = [&](int t) {
    return best->observation_model_.state_classes_[path[t]] != ObservationModel::kNoBeat;
  };
  int t = 0;
  while (t < length) {
    if (!marked(t)) {
      ++t;
      continue;
    }
    const int begin = t;
    while (t < length && marked(t))
      ++t;
    // The beat sits at the stretch's strongest frame, the earliest of equals.
    int beat_entry = begin;
    float strongest = -1.0f;
    for (int e = begin; e < t; ++e) {
      const std::vector<float>& row = activations[best->first_frame_ + e];
      const float value = std::max(row[0], row[1]);
      if (value > strongest) {
        strongest = value;
        beat_entry = e;
      }
    }
    const int number =
        static_cast<int>(std::trunc(best->state_space_.state_positions_[path[beat_entry]])) + 1;
    const int frame = best->first_frame_ + beat_entry;
    job->beats_.push_back(MakeBeat(number, frame * kFrameSeconds + job->start_time_));
  }

  EnsureMinimumBeats(k, job);
  job->beats_.front().numerator_ = k;
  job->beats_.front().denominator_ = 4;
  job->beats_analyzer_.Set(job->beats_);
}

const BeatHMM* BeatHMMSolver::ChooseHypothesis(const std::vector<const BeatHMM*>& hypotheses) {
  const BeatHMM* best = nullptr;
  for (const BeatHMM* hmm : hypotheses) {
    if (hmm->completed_ && (best == nullptr || hmm->log_probability_ > best->log_probability_))
      best = hmm;
  }
  return best;
}

void BeatHMMSolver::EnsureMinimumBeats(int beats_per_bar, TranscriptionJob* job) {
  std::vector<Beat>& beats = job->beats_;
  const double start = job->start_time_;
  const double stop = job->stop_time_;
  const int k = beats_per_bar;

  beats.erase(std::remove_if(beats.begin(), beats.end(),
                             [](const Beat& b) { return !std::isfinite(b.time_); }),
              beats.end());
  if (beats.empty())
    beats.push_back(MakeBeat(1, std::isfinite(start) ? start : 0.0));
  if (beats.size() < 2)
    beats.push_back(MakeBeat(NextBeatNumber(beats.front().number_, k),
                             beats.front().time_ + kLoneBeatInterval));

  // Bound on the beats each end may gain: the fastest tempo over the region (a damaged region
  // counts as at most a day), two bars of number alignment and one beat of slack.
  const double span = stop - start;
  const double region_beats =
      std::isfinite(span) && span > 0.0 ? std::ceil(span / kFastestBeatInterval) : 0.0;
  const double bar = std::clamp(k, 1, 1000);  // a damaged numerator must not unbound it
  const double limit = std::min(region_beats, kMaxRegionBeats) + 2.0 * bar + 2.0;

  // Prepending builds the new beats backwards and puts them in front once.
  std::vector<Beat> before;
  double first_time = beats[0].time_, second_time = beats[1].time_;
  int first_number = beats[0].number_;
  while ((!(first_time < start) || first_number != 1) && before.size() < limit) {
    const double time = ContinueInterval(first_time, second_time, -1.0);
    second_time = first_time;
    first_time = time;
    first_number = PreviousBeatNumber(first_number, k);
    before.push_back(MakeBeat(first_number, first_time));
  }
  beats.insert(beats.begin(), before.rbegin(), before.rend());

  double last_time = beats.back().time_, previous_time = beats[beats.size() - 2].time_;
  int last_number = beats.back().number_;
  for (double added = 0; (!(last_time > stop) || last_number != k) && added < limit; ++added) {
    const double time = ContinueInterval(last_time, previous_time, 1.0);
    previous_time = last_time;
    last_time = time;
    last_number = NextBeatNumber(last_number, k);
    beats.push_back(MakeBeat(last_number, last_time));
  }
}

int BeatHMMSolver::NextBeatNumber(int n, int beats_per_bar) {
  return n < beats_per_bar ? n + 1 : 1;
}

int BeatHMMSolver::PreviousBeatNumber(int n, int beats_per_bar) {
  return n < 2 ? beats_per_bar : n - 1;
}
