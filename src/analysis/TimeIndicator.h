#pragma once

#include <QObject>
#include <QString>
#include <vector>

#include "core/Messages.h"

class TranscriptionJob;

// Finds a job's onset times from its main spectrogram (onset strength per frame, smoothed,
// peaks) and appends them, in time order, to the job's edit_times_ and indicator_times_.
// The frames run in parallel on the job's thread count. Reports no progress.
class TimeIndicator : public QObject {
  Q_OBJECT
 public:
  TimeIndicator();

  // Onset detection; nothing for a cancelled job. Runs once per job, on empty time lists. When
  // no onset is found, the second frame's time (the first's, for a one-frame spectrogram)
  // becomes the only onset.
  void Calculate(TranscriptionJob* job);
  // Appends the frame gap of every bin of job_'s main spectrogram to bin_gaps_.
  void CalculateFramesGap();
  // deltas_[frame] = the onset strength of that frame.
  void CalculateDelta(int frame);
  // Subdivides the job's edit_times_ so that no gap exceeds 0.12 s; uses only its argument.
  void RecalculateIndicatorTimes(TranscriptionJob* job);

 signals:
  void Message(Messages::Message message, QString additional = QString());

 private:
  TranscriptionJob* job_ = nullptr;
  double before_window_ = 0.05;  // seconds
  double after_window_ = 0.04;   // seconds
  double smooth_window_ = 0.03;  // seconds
  int before_frames_ = 0;
  int after_frames_ = 0;
  int smooth_frames_ = 0;
  double peak_threshold_ = 0.003;  // onset-strength units
  double gap_bandwidth_limit_ = 10.0;
  double gap_constant_ = 0.03978;  // seconds x hertz
  std::vector<int> bin_gaps_;      // per bin of the main spectrogram, in frames
  std::vector<double> deltas_;     // unsmoothed onset strength per frame
};
