#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <vector>

#include "FFTFilter.h"
#include "core/JobTasks.h"
#include "core/Messages.h"
#include "nn/BeatNetWeights.h"
#include "nn/nn/FrameMatrix.h"
#include "nn/nn/Tensor.h"

class TranscriptionJob;

// The beat features of a job, 314 values per frame: each pass's log amplitudes followed by their
// positive differences to the frame `lag` frames earlier (0 for the first `lag` frames). Only the
// amplitudes are held; the differences are remade as the networks read the rows, which halves
// what the features cost while the networks run.
class BeatFeatures final : public RowSource {
 public:
  static constexpr int kColumns = 314;
  struct Pass {
    int column;  // of its first amplitude in amplitudes_
    int count;   // its filters
    int lag;     // frames
  };

  int rows() const override { return amplitudes_.rows(); }
  int columns() const override { return kColumns; }
  void Fill(int first, int count, float* out) const override;

  FrameMatrix amplitudes_;    // [frame][amplitude], the passes side by side
  std::vector<Pass> passes_;  // in the order of their columns in a row
};

// The beat stage of a job: beat features of the job's mono audio (314 values per 10 ms frame:
// log-compressed magnitude spectra at 44100 Hz with frame sizes 1024, 2048 and 4096 through
// banks of 3, 6 and 12 triangular filters per octave, each followed by its positive frame-to-
// frame differences), the beat-network ensemble over them, and the bar tracker, which writes
// the job's beat grid.
//
// Frame t of every pass is centred on sample 441 t of the 44100 Hz stream, the time t x 10 ms
// after the start of the job's audio.
class DownbeatDetector : public QObject {
  Q_OBJECT
 public:
  // weights_path: the beat networks' weight file; the program's own resource by default.
  explicit DownbeatDetector(const QString& weights_path = BeatNetWeights::ResourcePath());

  // Reads and checks the weight file for the next Calculate, which otherwise reads it first. On
  // failure returns false with the reader's text (naming the file and the fault) in *error. A
  // second call before that Calculate gives the first one's answer without reading again, so
  // that the file may be read ahead, while the audio is decoded.
  bool ReadWeights(QString* error);

  // The whole beat stage for one job: features, ensemble, tracker. On return either the job's
  // beats_ and beats_analyzer_ are filled or the job has been cancelled (beat networks without
  // usable weights: message 21 with the reader's text, before anything else is looked at;
  // sample rate 0: message 21 "sample_rate = 0! Cancelling job"). After an out-of-memory report
  // (message 42, which cancels the job) the remaining steps are skipped and the job keeps no beats.
  // Progress: task kPreprocess, 2/10 to 8/10 while the networks run, 10/10 when the tracker has
  // handed out both hypotheses.
  void Calculate(TranscriptionJob* job);

  // The feature tensor (1, frames, 314) of the job's mono audio, channel 0 one row per frame.
  // Reads sample_rate_ (> 0), mono_ and thread_count_ (>= 1) only.
  Tensor CalculateFeatures(const TranscriptionJob& job);
  // The same values as the networks take them.
  BeatFeatures CalculateBeatFeatures(const TranscriptionJob& job);

  // The mono audio as integer samples at 44100 Hz, each truncated toward zero. A 44100 Hz job
  // gives its samples but the last; a 22050 Hz job gives each sample but the last followed by
  // its midpoint with the next (single precision). Any other rate is resampled by a windowed
  // sinc to 44100 Hz (the stream covers the same time span, ceil((N - 1) x 44100 / rate)
  // samples), so its frames stay 10 ms apart.
  static std::vector<int> BeatStream(const std::vector<float>& mono, double sample_rate,
                                     int thread_count);

  // ceil(M / hop) frames of frame_size samples; element k of frame i is the sample at
  // i x hop - frame_size / 2 + k, 0 outside the stream.
  static void FramedAudio(int frame_size, int hop, const std::vector<int>& samples,
                          std::vector<std::vector<int>>* frames);
  // Per frame, one log10(1 + v) value per filter of the bank for the frame size (the length of
  // the first frame) and bands per octave, v the filtered magnitude of the Hann-windowed
  // (scaled by 1 / 32767) FFT. When the FFT state cannot be allocated: message 42 and every
  // row empty.
  void LogAmplitudes(int bands_per_octave, const std::vector<std::vector<int>>& frames,
                     std::vector<std::vector<float>>* log_amplitudes);
  // Each row followed by its positive differences to the row `lag` frames earlier (2 for rows
  // of 91 values, else 1), zeros for the first `lag` rows.
  static void AmplitudeDiffs(const std::vector<std::vector<float>>& log_amplitudes,
                             std::vector<std::vector<float>>* feature_rows);
  // Triangular filters over the FFT bins nearest to the centre frequencies (ties to the higher
  // bin, repeated bins once), one per three consecutive bins.
  void CalculateFilters(int frame_size, int bands_per_octave,
                        std::vector<FFTFilter>* filters) const;
  // 440 x 2^(k / bands) Hz between min_frequency_ and max_frequency_, ascending.
  void LogFrequencies(int bands_per_octave, std::vector<double>* frequencies) const;

  void NetProgressUpdate(int finished_count);
  void HmmProgressUpdate(int finished_count);

 signals:
  void ProgressUpdate(TranscriptionJob* job, JobTasks::Tasks task, int finished, int count);
  void Message(Messages::Message message, QString additional = QString());

 public:
  int net_progress_count_;
  int hmm_progress_count_;
  int progress_count_;
  double min_frequency_;             // Hz
  double max_frequency_;             // Hz
  TranscriptionJob* job_ = nullptr;  // set during Calculate
  // Called on the stage's thread once the features' integer stream is made from the job's mono
  // audio, which the detector does not read after it.
  std::function<void()> mono_read_;
  // Called on the stage's thread once the beat networks are done and their features and
  // sequences freed, before the tracker runs; not called when the stage ends before that.
  std::function<void()> networks_done_;

 private:
  void Relay(Messages::Message message, const QString& additional);

  // One pass straight into columns [column, column + 2F) of `features` (F filters): the log
  // amplitudes, then their differences; frames spread over thread_count workers, each with
  // its own FFT state. Returns 2F, or 0 (after message 42) when an FFT state failed.
  // The log amplitudes of one pass into the columns from `column` on; false after an
  // out-of-memory report.
  bool FeaturePass(const std::vector<int>& stream, int frame_size, int bands_per_octave,
                   int thread_count, int column, FrameMatrix* amplitudes);

  QString weights_path_;
  BeatNetWeights weights_;     // from ReadWeights until the networks are built
  bool weights_read_ = false;  // ReadWeights has answered since the last Calculate
  bool weights_usable_ = false;
  QString weights_error_;
  bool out_of_memory_ = false;  // message 42 passed during the current Calculate
};
