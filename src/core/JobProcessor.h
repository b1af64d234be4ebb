#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "JobTasks.h"
#include "Messages.h"
#include "SpectrogramCsv.h"

class DownbeatDetector;
class Paths;
class Preferences;
class Spectrogram;
class TranscriptionJob;

// Carries one job from its input file to its outputs on the job manager's worker thread; jobs
// arrive one at a time through ProcessJob. Every step is announced through the signals below,
// which the job manager re-emits for the main window. Keeps no state between jobs except the
// progress table.
class JobProcessor : public QObject {
  Q_OBJECT
 public:
  JobProcessor(const Preferences& preferences, const Messages& messages, const Paths& paths);

  // Emits StartedJob and fills the progress table for the job.
  void StartJob(std::shared_ptr<TranscriptionJob> job);

  // The fraction of the whole job (0 .. 1) done when `task` is at `current` of `max`: the
  // weights of the phases before it, plus its own share when max > 0. A task that is not in the
  // table counts as the whole job done.
  double JobFraction(JobTasks::Tasks task, int current, int max) const;

  // The beat networks' weight file read by every beat stage: the program's own resource unless
  // set (tests point it at a file of their own). Set it before the first job.
  void SetBeatWeightsPath(const QString& path) { beat_weights_path_ = path; }
  // The longest audio, in seconds, whose beat networks run beside its note windows when it has
  // several threads (AnalyseAudio); tests set it to take the other order with short audio.
  void SetNetworksBesideLongest(double seconds) { networks_beside_longest_ = seconds; }
  // Whether the beat networks of the job, when it has several threads, run before its
  // spectrograms and note windows rather than beside them: for audio longer than that.
  bool NetworksFirst(const TranscriptionJob& job) const;

  // Beat and downbeat detection; false when the job is cancelled afterwards. Unusable beat
  // weights stop the job (message 21 with the fault) before any feature is computed.
  bool CalculateBeats(TranscriptionJob* job);
  // An audio job's analysis (the beats with `detector`): beats, spectrograms, onsets and notes,
  // key and tempo; false when the job is cancelled afterwards. With more than one thread the beats
  // are detected beside the spectrograms and notes (on long audio the beat networks before them),
  // and the spectrogram CSV written beside the notes (put in place at its turn among the outputs),
  // their workers together never more than the job's threads.
  bool AnalyseAudio(TranscriptionJob* job, DownbeatDetector* detector);
  // Preview, Q-map and main spectrogram, or with `recalculate` the display spectrogram at the
  // job's own resolution; false when the job is cancelled afterwards.
  bool CalculateSpectrogram(bool recalculate, TranscriptionJob* job);
  // Reads a data file into the job, then completes what it lacks: the beats when it holds none
  // (the beat weights are checked then), the spectrograms when it was saved compact. False when
  // the job is cancelled (a file that cannot be read is reported and cancels it).
  bool LoadIcdt(const QString& path, TranscriptionJob* job);
  // Writes the requested outputs in order: spectrogram CSV, MusicXML (SheetMusicReady once
  // written), data file, MIDI, then the PDF, for which it waits until the GUI thread is done
  // with it (SavePdf). An output that cannot be written is reported with message 24 and the
  // others are still written; the unsaved flag is cleared only when every output was written.
  // Stops when the job is cancelled meanwhile.
  void SaveJobOutput(std::shared_ptr<TranscriptionJob> job);
  // The job's data file (icdt_filename_), written through a temporary file so that a failure
  // leaves an earlier file whole; a failure is reported with message 24 and the path. True when
  // written, or when no data file is asked for or the job is cancelled.
  bool SaveIcdt(const TranscriptionJob& job);
  // The spectrogram CSV of the job's main spectrogram (spectrogram_csv, ".csv" appended to
  // spectrogram_csv_filename_ unless present in any case); a failure is reported with message 24
  // and the file name. Returns false on failure; nothing is written (true) for a cancelled job or
  // an empty path. A file already written beside the notes for the job is put in place instead.
  bool ExportSpectrogramCsv(const TranscriptionJob& job);

 public slots:
  // The whole pipeline for one job (worker thread). Running out of memory anywhere cancels the
  // job with message 42; the worker is then ready for the next job.
  void ProcessJob(std::shared_ptr<TranscriptionJob> job);
  // Turns a phase's progress into ProgressUpdate with the job fraction. Also runs on the
  // analysis' worker threads. While the beats are detected beside the other stages, the
  // fraction leaves out the beat stage's unfinished share and never goes back.
  void CalculateProgress(TranscriptionJob* job, JobTasks::Tasks task, int current, int max);

 signals:
  void StartedJob(std::shared_ptr<TranscriptionJob> job);
  // job_fraction is the fraction of the whole job done, or -1 when the step has none.
  void ProgressUpdate(TranscriptionJob* job, JobTasks::Tasks task, int task_current, int task_max,
                      double job_fraction);
  void AudioReady(std::shared_ptr<TranscriptionJob> job);
  void SpectrogramReady(bool display_to_user, bool add_to_gui, const Spectrogram* spectrogram);
  // The beat stage has written the job's beats. Emitted on the thread that ran it, which is not
  // the processor's when it ran beside the other stages: direct connections only.
  void BeatsReady(TranscriptionJob* job);
  void NotesReady(TranscriptionJob* job);
  void SheetMusicReady(bool open_when_done, TranscriptionJob* job);
  // The job's PDF is to be printed on the GUI thread. The PDF step arms the job's hand-off
  // (mutex_) first, emits this, and waits on the hand-off, which the job manager completes.
  void SavePdf(std::shared_ptr<TranscriptionJob> job);
  // Not emitted for a cancelled job: cancellation is announced by TranscriptionJob::Cancelled.
  void FinishedJob(TranscriptionJob* job);
  void Message(Messages::Message message, QString additional = QString());
  void LogStep(QString message);

 private:
  void RunSteps(const std::shared_ptr<TranscriptionJob>& job);
  // Decodes the job's audio file into it; false when the job is cancelled afterwards. With
  // several threads the detector reads its weights meanwhile.
  bool LoadAudio(const std::shared_ptr<TranscriptionJob>& job, DownbeatDetector* detector);
  // Reads a Standard MIDI file into the job's notes and renders them with the piano samples as
  // its audio at 22050 Hz; false when the job is cancelled.
  bool LoadMidi(TranscriptionJob* job);
  // The common end of MIDI and data-file input: StartedJob again, the main spectrogram, NotesReady,
  // the outputs and FinishedJob; nothing for a cancelled job.
  void CompleteAlternateFile(const std::shared_ptr<TranscriptionJob>& job);
  // Onsets, then notes when asked for (after checking the note weights); false when the job is
  // cancelled afterwards.
  bool FindNotes(TranscriptionJob* job);
  // Key and tempo from the beats and notes; false when the job is cancelled afterwards.
  bool KeyAndTempo(TranscriptionJob* job);
  // Announces the beat stage and has the detector read its weights, checked before any feature
  // is computed: unusable weights are reported (message 21 with the fault) and cancel the job.
  bool StartBeatStage(TranscriptionJob* job, DownbeatDetector* detector);
  // The beat stage after StartBeatStage; false when the job is cancelled afterwards.
  bool DetectBeats(TranscriptionJob* job, DownbeatDetector* detector);
  // Forwards a stage's message; running out of memory in a stage cancels the job, so that no
  // output is written from incomplete data. Runs on whichever thread the stage reports from.
  void StageMessage(TranscriptionJob* job, Messages::Message message, const QString& additional);
  // Connects a stage object's Message signal to StageMessage for this job (direct).
  template <typename Stage>
  void RelayMessages(Stage* stage, TranscriptionJob* job);

  std::vector<std::pair<JobTasks::Tasks, double>> task_weights_;
  // Progress while the beat stage runs beside the others (guarded by progress_mutex_).
  struct BesideProgress {
    bool running = false;
    double beats_done = 0;  // of the beat stage, 0 .. 1
    double others = 0;      // the job fraction of the other stages' latest report
    double reported = 0;    // the latest fraction sent
  };
  std::mutex progress_mutex_;
  BesideProgress beside_;
  const Messages& messages_;
  const Preferences& preferences_;
  const Paths& paths_;
  QString beat_weights_path_;
  double networks_beside_longest_ = 120;  // seconds of audio (AnalyseAudio says why)
  // The spectrogram CSV written beside the notes, put in place by ExportSpectrogramCsv for its
  // job; dropped when ProcessJob returns.
  std::unique_ptr<spectrogram_csv::PendingFile> pending_csv_;
  const TranscriptionJob* pending_csv_job_ = nullptr;
};
