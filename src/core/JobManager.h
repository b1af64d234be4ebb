#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "JobProcessor.h"
#include "JobTasks.h"
#include "Messages.h"
#include "Paths.h"
#include "Preferences.h"
#include "RunLog.h"
#include "server/ServerAPI.h"

class Spectrogram;
class TranscriptionJob;
class ViewerWidget;

// The one long-lived service object of a run, on the GUI thread: owns the settings, paths and
// message texts, the job queue, the worker thread with the pipeline, a temporary folder and the
// log of the run. New jobs go in through NewJob and AddJob; every signal of the pipeline comes
// back through here and is re-emitted under the same name; every user-facing message passes
// through Message, which shows it in the window or, in a headless run, prints it.
class JobManager : public QObject {
  Q_OBJECT
 public:
  // An empty app_dir_override means the folder of the running executable. Reads the settings
  // and starts the idle worker thread.
  JobManager(bool headless, const QString& app_dir_override);
  // Stops the worker and waits for it; the settings are written back.
  ~JobManager() override;

  // Once per run: opens the log of the run, starts the queued jobs, shows the release notes once
  // for each new text (windowed runs only) and logs the start-up line.
  void StartupTasks();
  // A new job with the settings' defaults (thread count, sheet-music options) and the program
  // version; not queued.
  std::shared_ptr<TranscriptionJob> NewJob();
  // Queues the job; after StartupTasks it is sent to the worker at once.
  void AddJob(std::shared_ptr<TranscriptionJob> job);
  // Empties the queue, cancels `job` when not null and ends the worker's event loop.
  void Stop(TranscriptionJob* job);
  // True when the queue holds a job other than `job`.
  bool HasPendingJobsIgnoring(TranscriptionJob* job) const;
  // The scrambled Base64 form of a log line (see RunLog).
  QString Encode(const QString& text) const { return RunLog::Encode(text); }
  // The log text of this run: every line written to the log file.
  QString RunLogText() const { return log_.Text(); }

  // The exit code of a headless run so far: 1 once a job has failed (ended cancelled other
  // than by a completed length request, or could not write an output), else 0.
  int headless_exit_code() const { return job_failed_ ? 1 : 0; }
  // The text that Message shows: the message's own followed by the addition, except where a
  // headless run needs words of its own.
  QString MessageText(Messages::Message message, const QString& addition) const;

  // The exchanges with the server. None sends anything while the server is not configured.
  //
  // Windowed start-up, before the log opens: moves this program's crash reports from the
  // system's crash-report folder into the data folder as "<name>.dmp", then offers every
  // waiting ".dmp" report there in one prompt and sends each with the previous run's log on Ok.
  // Every report offered is deleted afterwards, whatever the answer. True when any was waiting.
  bool SendAnyCrashDumps();
  // Asks the server for a newer version and offers to open its download address. At start-up
  // (`user_asked` false) nothing is shown unless there is an update; does nothing before
  // StartupTasks.
  void CheckForUpdates(bool user_asked);
  // Sends the log of this run as the usage report, when it holds anything; nothing is shown.
  void SendUsageReport();
  // A modal box with Ok (the default) and Cancel showing `text` as plain text; true for Ok.
  bool OkCancelMessage(const QString& text, const QString& title);

  // The window's save calls, run on the calling (GUI) thread beside the worker. Each returns
  // whether the file was written; a file that was not (a cancelled job included) is shown once,
  // with message 24 and its path, whether the writer said so itself or not.
  //
  // The job's score as MusicXML at `path` (empty: the job's musicxml_filename_), then
  // SheetMusicReady(open_when_done, job) when written. The builder clears the unsaved flag only
  // when the file is the job's own musicxml_filename_.
  bool SaveSheetMusic(bool open_when_done, TranscriptionJob* job, const QString& path = QString());
  // The data file at the job's icdt_filename_.
  bool SaveIcdt(const TranscriptionJob& job);
  // The Standard MIDI file at the job's midi_filename_.
  bool SaveMidi(TranscriptionJob* job);
  // The spectrogram CSV at the job's spectrogram_csv_filename_ (see spectrogram_csv).
  bool SaveSpectrogramCsv(const TranscriptionJob& job);

  // The calls through which the chores reach the user and the machine; tests answer them. The
  // defaults show a real box, open the address in the browser, and measure the memory.
  std::function<bool(const QString& text, const QString& title)> ok_cancel_box_ = &ShowOkCancelBox;
  std::function<bool(const QUrl& url)> open_url_ = &OpenInBrowser;
  std::function<bool(int* available_mb)> available_memory_ = &AvailableMemoryMb;

 public slots:
  // Drops the job from the queue; the job is kept alive until QuitIfNeeded has seen it.
  void RemoveJobFromQueue(TranscriptionJob* job);
  // Ends the event loop when the job asks for it; last of the handlers of an ended job.
  void QuitIfNeeded(TranscriptionJob* job);
  void Message(Messages::Message message, QString addition = QString());
  // Prints the job's score to its pdf_filename_ with an invisible viewer, in a temporary folder
  // of its own, and completes the job's PDF hand-off exactly once when the viewer is done, on
  // success and failure alike (a failure is reported and fails a headless run), emitting
  // PdfSaved there. Returns before the PDF is written; the caller arms the hand-off first.
  void SavePdf(std::shared_ptr<TranscriptionJob> job);
  // Appends one line to the log of the run; from any thread.
  void LogStep(QString text);
  // Sends the feedback dialog's text; on success thanks the user with the server's answer and
  // emits CloseFeedbackDialog. A failure is shown by the exchange and leaves the dialog open.
  void SendFeedback(int category, QString email, QString feedback);
  // Hands a job the user contributes to the server client, which uploads it in the background.
  void ContributeJobUpload(std::shared_ptr<TranscriptionJob> job);
  // End of a windowed run: sends the log as the usage report when asked to (and it holds
  // anything), then closes it; lines logged later are dropped.
  void CloseUsageFile(bool send_usage_report);

 signals:
  void NewPendingJob(std::shared_ptr<TranscriptionJob> job);
  void StartedJob(std::shared_ptr<TranscriptionJob> job);
  void AudioReady(std::shared_ptr<TranscriptionJob> job);
  void SpectrogramReady(bool display_to_user, bool add_to_gui, const Spectrogram* spectrogram);
  void NotesReady(TranscriptionJob* job);
  void SheetMusicReady(bool open_when_done, TranscriptionJob* job);
  void FinishedJob(TranscriptionJob* job);
  void CancelledJob(TranscriptionJob* job);
  void MainWindowMessage(Messages::Message message, QString addition = QString());
  void ProgressUpdate(TranscriptionJob* job, JobTasks::Tasks task, int finished, int count,
                      double job_fraction);
  void CloseFeedbackDialog();
  // A SavePdf call has ended and completed the job's hand-off; `written`: the PDF reached its
  // file. On the GUI thread; a failure has been shown already.
  void PdfSaved(TranscriptionJob* job, bool written);

 public:
  // Read (and the settings changed) directly by the main window.
  Paths paths_;
  Messages messages_;
  Preferences preferences_;
  bool started_ = false;
  bool crash_dumps_found_ = false;
  QTemporaryDir temp_dir_;  // removed with its contents when the manager goes
  ServerAPI server_api_;    // with the server settings of preferences_

 private:
  RunLog log_;  // the log file, its stream, the in-memory text and their mutex

 public:
  std::recursive_mutex queue_mutex_;  // guards queue_; every change happens on the GUI thread
  std::vector<std::shared_ptr<TranscriptionJob>> queue_;

 private:
  QString StartupLogLine() const;
  // Completes the job's PDF hand-off and announces it with PdfSaved.
  void CompletePdf(TranscriptionJob* job, bool written);
  static bool ShowOkCancelBox(const QString& text, const QString& title);
  static bool OpenInBrowser(const QUrl& url);
  static bool AvailableMemoryMb(int* available_mb);

  QThread worker_thread_;
  JobProcessor job_processor_;
  // Jobs removed from the queue whose QuitIfNeeded has not run yet: the queue may have held
  // their last reference, and the handlers after the removal still read them.
  std::vector<std::shared_ptr<TranscriptionJob>> ending_jobs_;
  // The PDF viewers at work; those still there when the manager goes are deleted with it.
  std::vector<QPointer<ViewerWidget>> pdf_viewers_;
  bool headless_;
  bool job_failed_ = false;
};
