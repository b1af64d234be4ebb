#pragma once

#include <QObject>
#include <QString>
#include <vector>

#include "core/JobTasks.h"
#include "core/Messages.h"

class Spectrogram;
class TranscriptionJob;

// Turns a job's mono audio into its preview spectrogram (Q 5, 5 ms, 0.602 bins per semitone),
// its Q-map (the Q to use per preview bin and 100 ms) and its main spectrogram (Q from the
// Q-map, 10 ms, 4 bins per semitone for a job that finds notes), all stored in the job.
// Amplitudes are in the units of the samples; only the preview is scaled (ceiling 1.0).
//
// A thin shell around the resonator bank: the bins of a pass run in parallel on the job's
// thread count, progress (in bins) and the out-of-memory message are signalled.
class AutoFocusSpectrogram : public QObject {
  Q_OBJECT
 public:
  explicit AutoFocusSpectrogram(const Messages& messages);

  // Preview, Q-map and main spectrogram for a job; nothing for a job already cancelled.
  void Calculate(TranscriptionJob* job);
  // The main spectrogram again at the job's own resolution and step, with the job's Q-map, into
  // a new spectrogram that becomes job->display_spectrogram_ and is announced; spectrogram_
  // stays as it is. Nothing for a cancelled job. Calculate must have run for the job.
  void Recalculate(TranscriptionJob* job);

  // The steps of Calculate, on job_.
  void InitializeSpectrograms();
  void CalculateQMap();
  void CalculateAmplitudes();

  // One pass: every bin of out from audio; a null q_map means the fixed Q of out. The audio is
  // read in place by all bins (it must not change during the pass).
  void CalculateData(JobTasks::Tasks task, const std::vector<float>& audio, Spectrogram* out,
                     Spectrogram* q_map);
  // One bin of a pass.
  void SingleFrequencyAmplitudes(int band, const std::vector<float>& audio, Spectrogram* out,
                                 Spectrogram* q_map);

 public slots:
  // Items handed out by the runner; reported as bins of the pass.
  void MultithreadUpdate(int finished);

 signals:
  void ProgressUpdate(TranscriptionJob* job, JobTasks::Tasks task, int finished, int count);
  void SpectrogramReady(bool display_to_user, bool add_to_gui, const Spectrogram* spectrogram);
  void Message(Messages::Message message, QString additional = QString());

 private:
  // Bins [first, first + count) of a pass, filtered together.
  void BandAmplitudes(int first, int count, const std::vector<float>& audio, Spectrogram* out,
                      Spectrogram* q_map);

  TranscriptionJob* job_ = nullptr;
  double percentile_ = 97.0;
  double ceiling_percentile_ = 98.0;
  double base_q_ = 5.0;
  double q_divisor_ = 15.0;
  double main_time_step_ = 0.01;
  double preview_bins_per_semitone_ = 0.602;
  JobTasks::Tasks task_ = JobTasks::kPreview;
  int band_count_ = 0;
  int bands_per_item_ = 1;
  const Messages& messages_;
};
