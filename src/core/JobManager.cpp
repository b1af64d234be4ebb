#include "JobManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QMetaType>
#include <QTextStream>
#include <algorithm>

#include "Constants.h"
#include "Spectrogram.h"
#include "TranscriptionJob.h"
#include "Utilities.h"
#include "formats/SheetMusic.h"
#include "formats/ViewerWidget.h"

JobManager::JobManager(bool headless, const QString& app_dir_override)
    : paths_(app_dir_override),
      messages_(Messages::kEnglish),
      preferences_(paths_.preferences_path_),
      server_api_(messages_, paths_, preferences_.server),
      job_processor_(preferences_, messages_, paths_),
      headless_(headless) {
  // The texts that name the server's addresses are built from them; without a usable server
  // they stay empty.
  const ServerSettings& server = preferences_.server;
  Constants::SetServer(server.configured() ? server.base_url : QString(), server.base_port);
  Constants::support_email = server.configured() ? server.support_email : QString();
  messages_.SetLanguage(preferences_.language);

  // The types that queued connections carry; registering twice is harmless.
  qRegisterMetaType<std::shared_ptr<TranscriptionJob>>("std::shared_ptr<TranscriptionJob>");
  qRegisterMetaType<JobTasks::Tasks>("JobTasks::Tasks");
  qRegisterMetaType<Messages::Message>("Messages::Message");
  qRegisterMetaType<const Spectrogram*>("const Spectrogram*");

  job_processor_.moveToThread(&worker_thread_);
  // Queued slot calls of one emission run in connection order, so the order below matters: a
  // finished job leaves the queue before FinishedJob is handled, and the quit check comes last.
  const auto Q = Qt::QueuedConnection;
  JobProcessor* p = &job_processor_;
  connect(this, &JobManager::NewPendingJob, p, &JobProcessor::ProcessJob, Q);
  connect(p, &JobProcessor::StartedJob, this, &JobManager::StartedJob, Q);
  connect(p, &JobProcessor::ProgressUpdate, this, &JobManager::ProgressUpdate, Q);
  connect(p, &JobProcessor::AudioReady, this, &JobManager::AudioReady, Q);
  connect(p, &JobProcessor::SpectrogramReady, this, &JobManager::SpectrogramReady, Q);
  connect(p, &JobProcessor::NotesReady, this, &JobManager::NotesReady, Q);
  connect(p, &JobProcessor::SheetMusicReady, this, &JobManager::SheetMusicReady, Q);
  connect(p, &JobProcessor::FinishedJob, this, &JobManager::RemoveJobFromQueue, Q);
  connect(p, &JobProcessor::FinishedJob, this, &JobManager::FinishedJob, Q);
  connect(p, &JobProcessor::FinishedJob, this, &JobManager::QuitIfNeeded, Q);
  connect(p, &JobProcessor::Message, this, &JobManager::Message, Q);
  connect(p, &JobProcessor::SavePdf, this, &JobManager::SavePdf, Q);
  connect(&server_api_, &ServerAPI::Message, this, &JobManager::Message, Q);
  connect(&server_api_, &ServerAPI::LogStep, this, &JobManager::LogStep, Qt::DirectConnection);
  connect(p, &JobProcessor::LogStep, this, &JobManager::LogStep, Qt::DirectConnection);
  worker_thread_.start(QThread::InheritPriority);
}

JobManager::~JobManager() {
  Stop(nullptr);
  worker_thread_.wait();
  // Viewers still printing belong to no window; they must go before the application does.
  for (const QPointer<ViewerWidget>& viewer : pdf_viewers_)
    delete viewer.data();
}

void JobManager::StartupTasks() {
  // The crash reports go with the previous run's log, so they are offered before this run's
  // log empties it.
  crash_dumps_found_ = !headless_ && SendAnyCrashDumps();
  log_.Open(paths_.crash_log_path_);  // without a log the run goes on and logs nothing
  for (const auto& job : queue_)
    emit NewPendingJob(job);
  started_ = true;
  if (!headless_ && (crash_dumps_found_ || preferences_.check_for_updates_on_open))
    CheckForUpdates(false);
  if (!headless_) {
    const QString notes = messages_.GetMessage(Messages::kNewInVersion);
    if (preferences_.showed_new_in_version != notes) {
      Message(Messages::kNewInVersion);
      preferences_.showed_new_in_version = notes;
    }
  }
  server_api_.system_info_.LoadCoreInfo();
  LogStep(StartupLogLine());
}

QString JobManager::StartupLogLine() const {
  const Preferences& p = preferences_;
  const SystemInfo& system = server_api_.system_info_;
  return QStringLiteral("Initialized: version=") + Constants::sw_version.ToString() +
         QStringLiteral(", check_for_updates_on_open=") +
         RunLog::Flag(p.check_for_updates_on_open) +
         QStringLiteral(", open_sheet_music_after_processing=") +
         RunLog::Flag(p.open_sheet_music_after_processing) + QStringLiteral(", send_usage_data=") +
         RunLog::Flag(p.send_usage_information) + QStringLiteral(", note_lines=") +
         RunLog::Flag(p.show_note_lines) + QStringLiteral(", time_vertical=") +
         RunLog::Flag(p.time_vertical) + QStringLiteral(", show_keyboard=") +
         RunLog::Flag(p.show_keyboard) + QStringLiteral(", show_timeline=") +
         RunLog::Flag(p.show_timeline) + QStringLiteral(", show_notes=") +
         RunLog::Flag(p.show_notes) + QStringLiteral(", volume=") + QString::number(p.volume) +
         QStringLiteral(", color_map_idx=") + QString::number(p.color_map_idx) +
         QStringLiteral(", os=") + QString::fromStdString(system.os_name_) +
         QStringLiteral(", csproduct_uuid=") + QString::fromStdString(system.user_id_) +
         QStringLiteral(", totalphysicalmemory=") +
         QString::fromStdString(system.physical_memory_) + QStringLiteral(", uid=") +
         QString::number(server_api_.user_id_) + QStringLiteral(", app_data=") + paths_.data_path_;
}

std::shared_ptr<TranscriptionJob> JobManager::NewJob() {
  auto job = std::make_shared<TranscriptionJob>();
  job->version_ = Constants::sw_version.ToString().toStdString();
  job->thread_count_ = preferences_.thread_count;
  job->sheet_music_options_ = preferences_.sheet_music_options;
  return job;
}

void JobManager::AddJob(std::shared_ptr<TranscriptionJob> job) {
  std::lock_guard<std::recursive_mutex> lock(queue_mutex_);
  TranscriptionJob* raw = job.get();
  connect(raw, &TranscriptionJob::Cancelled, this, &JobManager::CancelledJob);
  connect(raw, &TranscriptionJob::Cancelled, this, &JobManager::RemoveJobFromQueue);
  connect(raw, &TranscriptionJob::Cancelled, this, &JobManager::QuitIfNeeded, Qt::QueuedConnection);
  for (const auto& queued : queue_)
    queued->LockJob();
  queue_.push_back(job);
  if (started_)
    emit NewPendingJob(job);
}

void JobManager::RemoveJobFromQueue(TranscriptionJob* job) {
  std::lock_guard<std::recursive_mutex> lock(queue_mutex_);
  auto it =
      std::find_if(queue_.begin(), queue_.end(),
                   [job](const std::shared_ptr<TranscriptionJob>& q) { return q.get() == job; });
  if (it == queue_.end())
    return;
  ending_jobs_.push_back(*it);
  queue_.erase(it);
}

void JobManager::QuitIfNeeded(TranscriptionJob* job) {
  // Only a job that is still held may be read: one that ended long ago may be gone.
  auto it =
      std::find_if(ending_jobs_.begin(), ending_jobs_.end(),
                   [job](const std::shared_ptr<TranscriptionJob>& q) { return q.get() == job; });
  if (it == ending_jobs_.end())
    return;
  const std::shared_ptr<TranscriptionJob> ended = *it;
  ending_jobs_.erase(it);
  // A length request cancels its job once the length is printed; that is its success.
  if (ended->cancelled_ && !ended->audio_length_printed_)
    job_failed_ = true;
  if (!ended->quit_when_done_)
    return;
  if (headless_)
    QCoreApplication::exit(headless_exit_code());
  else
    QCoreApplication::quit();
}

void JobManager::Stop(TranscriptionJob* job) {
  std::lock_guard<std::recursive_mutex> lock(queue_mutex_);
  // The job in progress is still queued. Once the event loop ends, no PDF it waits for (or
  // asks for later) will be printed, so its wait is released now for good.
  for (const auto& queued : queue_)
    queued->mutex_.Release();
  queue_.clear();
  if (job)
    job->Cancel();
  worker_thread_.quit();
}

bool JobManager::HasPendingJobsIgnoring(TranscriptionJob* job) const {
  return std::any_of(queue_.begin(), queue_.end(),
                     [job](const std::shared_ptr<TranscriptionJob>& q) { return q.get() != job; });
}

void JobManager::Message(Messages::Message message, QString addition) {
  // An output that could not be written (or, for want of measures, not even built), or memory
  // that ran out, fails the run even when the job itself goes on to its end.
  if (message == Messages::kFileWriteError || message == Messages::kNoMeasures ||
      message == Messages::kOutOfMemory)
    job_failed_ = true;
  if (!headless_) {
    emit MainWindowMessage(message, addition);
    return;
  }
  // Standard output is kept for the lines that other programs read (the audio length).
  QTextStream err(stderr);
  err.setCodec("UTF-8");
  err << MessageText(message, addition) << Qt::endl;
}

QString JobManager::MessageText(Messages::Message message, const QString& addition) const {
  // A headless run has no preferences menu: its thread count is an option.
  if (headless_ && message == Messages::kOutOfMemory)
    return QStringLiteral(
               "Fatal error: out of memory. Reduce memory usage by using fewer threads "
               "(--threads) or processing a smaller section of the song at a time (-s and -e).") +
           addition;
  return messages_.GetMessage(message) + addition;
}

void JobManager::SavePdf(std::shared_ptr<TranscriptionJob> job) {
  // Each request draws its own copy of the score in a folder of its own, so that two requests
  // in flight (the worker's and a Save As) never share a file. The folder goes with the last
  // connection that holds it, that is with the viewer.
  if (job->pdf_filename_.isEmpty()) {
    CompletePdf(job.get(), false);
    return;
  }
  std::shared_ptr<QTemporaryDir> folder;
  if (temp_dir_.isValid())
    folder = std::make_shared<QTemporaryDir>(QDir(temp_dir_.path()).filePath("pdf-XXXXXX"));
  if (!folder || !folder->isValid()) {
    Message(Messages::kFileWriteError, temp_dir_.isValid() ? temp_dir_.path() : QDir::tempPath());
    CompletePdf(job.get(), false);
    return;
  }
  auto* viewer = new ViewerWidget(folder->path(), false, job->pdf_filename_);
  pdf_viewers_.erase(std::remove(pdf_viewers_.begin(), pdf_viewers_.end(), nullptr),
                     pdf_viewers_.end());
  pdf_viewers_.emplace_back(viewer);
  {
    SheetMusic sheet_music;  // a failed temporary copy shows as a score the viewer cannot draw
    sheet_music.SaveSheetMusic(job.get(), viewer->xml_path_);
  }
  connect(viewer, &ViewerWidget::Saved, viewer, &QObject::deleteLater);
  connect(viewer, &ViewerWidget::Failed, viewer, &QObject::deleteLater);
  // The viewer reports a file it could not write itself (message 24); when nothing was printed
  // it says why, and the file that did not come is reported here.
  connect(
      viewer, &ViewerWidget::Saved, this,
      [this, job, folder, viewer] { CompletePdf(job.get(), viewer->written()); },
      Qt::DirectConnection);
  connect(
      viewer, &ViewerWidget::Failed, this,
      [this, job, folder, pdf = job->pdf_filename_] {
        Message(Messages::kFileWriteError, pdf);
        CompletePdf(job.get(), false);
      },
      Qt::DirectConnection);
  connect(viewer, &ViewerWidget::Message, this, &JobManager::Message);
  viewer->show();
  viewer->LoadPage();
}

void JobManager::CompletePdf(TranscriptionJob* job, bool written) {
  job->mutex_.Complete(written);
  emit PdfSaved(job, written);
}

void JobManager::LogStep(QString text) {
  log_.LogStep(text);
}

void JobManager::CloseUsageFile(bool send_usage_report) {
  if (send_usage_report)
    SendUsageReport();
  log_.Close();
}
