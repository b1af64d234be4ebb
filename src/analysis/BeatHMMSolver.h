#pragma once

#include <QObject>
#include <QString>
#include <vector>

#include "core/Messages.h"

class BeatHMM;
class TranscriptionJob;

// The bar tracker: turns per-frame beat and downbeat activations (frame t = t x 10 ms after the
// job's start_time_) into the job's beat list and beat grid. Decodes a 3-beat and a 4-beat bar
// hypothesis in parallel, keeps the more probable one, places one beat in every stretch of
// frames that its path spends at the start of a beat, and extends the grid by whole bars to
// cover the job's processing region.
class BeatHMMSolver : public QObject {
  Q_OBJECT
 public:
  // Activations: one row per frame, [beat, downbeat], each 0..1. Appends the beats to
  // job->beats_ (handed over empty), gives the first beat the time signature k/4 and rebuilds
  // job->beats_analyzer_. Uses job->thread_count_ workers (at least 1). When neither hypothesis
  // could be decoded (out of memory, already reported as message 42) the job is left unchanged.
  void Calculate(const std::vector<std::vector<float>>& activations, TranscriptionJob* job);

  // The decoded hypothesis with the greatest log probability, the earliest of equals; one that
  // did not complete (ran out of memory) never wins. Null when none completed.
  static const BeatHMM* ChooseHypothesis(const std::vector<const BeatHMM*>& hypotheses);

  // Completes the job's beat list so that it begins with a downbeat strictly before
  // start_time_ and ends with the last beat of a bar strictly after stop_time_, repeating the
  // first and last beat intervals (0.5 s after a lone beat; a beat 1 at start_time_ when there
  // is none). Safe on damaged lists from data files: beats at non-finite times are dropped, an
  // interval that is not at least one beat of the fastest tracked tempo (215 per minute) is
  // replaced by that beat length, and no more beats are added than that tempo fits into the
  // processing region plus two bars on each side. Does not rebuild beats_analyzer_.
  static void EnsureMinimumBeats(int beats_per_bar, TranscriptionJob* job);
  // n + 1 when n < beats_per_bar, else 1.
  static int NextBeatNumber(int n, int beats_per_bar);
  // beats_per_bar when n < 2, else n - 1.
  static int PreviousBeatNumber(int n, int beats_per_bar);

  // Shortest beat interval the tracker models, seconds (215 beats per minute).
  static constexpr double kFastestBeatInterval = 60.0 / 215.0;

 signals:
  // Hypotheses handed out so far, from a worker thread.
  void ProgressUpdate(int finished_count);
  void Message(Messages::Message message, QString additional = QString());
};
