// The main window's ways in: the open command, drag and drop, and the menu commands that open a
// dialog or a page.
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <algorithm>

#include "AboutDialog.h"
#include "Choosers.h"
#include "FileQueueItem.h"
#include "MainWindow.h"
#include "OpenDialog.h"
#include "PreferencesDialog.h"
#include "core/Constants.h"
#include "core/JobManager.h"
#include "core/TranscriptionJob.h"
#include "ui_MainWindow.h"

namespace {

// The list is taken by value, so the caller's own list keeps its order. The comparison goes by
// character code, which puts "B.wav" before "a.wav". OpenFiles queues the jobs in this order.
QStringList SortedPaths(QStringList paths) {
  std::sort(paths.begin(), paths.end(), [](const QString& a, const QString& b) {
    return QString::compare(a, b, Qt::CaseSensitive) < 0;
  });
  return paths;
}

}  // namespace

void MainWindow::on_action_Open_triggered() {
  LogStep(QStringLiteral("Open button"));
  const QString folder = job_manager_->preferences_.default_song_folder;
  choosers::Request request;
  request.kind = choosers::Request::kOpenFiles;
  request.parent = this;
  request.caption = job_manager_->messages_.GetLabel(Messages::kSelectFile);
  // An empty start is handed over when no folder is stored or when the stored one no longer
  // exists.
  request.start = !folder.isEmpty() && QFileInfo::exists(folder) ? folder : QString();
  request.filter = OpenDialog::OpenFilesFilter(job_manager_->messages_);
  OpenFiles(SortedPaths(choosers::ChooseFiles(request)));
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  // Every drag is accepted, whatever it carries; dropEvent then keeps only the local files.
  event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
  LogStep(QStringLiteral("Drag and drop"));
  const QMimeData* data = event->mimeData();
  if (!data || !data->hasUrls())
    return;
  QStringList paths;
  // Only local files can become jobs; anything else would queue a job without an input.
  for (const QUrl& url : data->urls()) {
    if (url.isLocalFile() && !url.toLocalFile().isEmpty())
      paths << url.toLocalFile();
  }
  OpenFiles(SortedPaths(paths));
}

// Each path gets a job. A single audio file is set up in the open dialog, while several files or a
// data file get their settings here without one. A finished current file is then closed and the
// job is queued with its row. An empty list only writes the log line.
void MainWindow::OpenFiles(const QStringList& files) {
  LogStep(QStringLiteral("Adding files to queue: count=") + QString::number(files.size()));
  Preferences& prefs = job_manager_->preferences_;
  const bool several = files.size() > 1;
  for (const QString& path : files) {
    // The ending is compared in lower case, so ".ICDT" counts too. The count is taken before data
    // files are skipped: with a.wav and b.icdt, b.icdt is passed over and a.wav is still queued
    // without a dialog.
    const bool data = path.toLower().endsWith(QStringLiteral(".icdt"));
    // Data files are opened one at a time.
    if (data && several)
      continue;
    std::shared_ptr<TranscriptionJob> job = job_manager_->NewJob();
    job->input_filename_ = path;
    if (several || data) {
      // The open command starts in this folder next time; with files from several folders the last
      // one stays.
      prefs.default_song_folder = QFileInfo(path).absolutePath();
      if (!data)
        job->musicxml_filename_ = SheetMusicFilename(prefs.default_save_folder, path);
    } else {
      // The dialog's outcome is read from the job's cancelled_ flag, not from the return value of
      // exec().
      OpenDialog dialog(path, job_manager_->messages_, job, &prefs, nullptr);
      connect(&dialog, &OpenDialog::Message, this, &MainWindow::Message);
      dialog.exec();
      if (job->cancelled_) {
        LogStep(QStringLiteral("Canceled open dialog"));
        return;
      }
    }
    // The finished file makes way first, unless its unsaved changes keep it open.
    if (current_job_ && current_job_->finished_ && !CloseFile()) {
      LogStep(QStringLiteral("Open canceled: the current file stays open"));
      // This ends the whole loop: later files are not queued either, while those already added
      // stay in the queue.
      return;
    }
    // The row starts without a parent; adding it to the layout below gives it to the widget that
    // holds the layout.
    auto* row = new FileQueueItem(path, nullptr);
    job->queue_item_ = row;
    TranscriptionJob* raw = job.get();
    connect(row, &FileQueueItem::Cancel, raw, &TranscriptionJob::Cancel);
    ui_->file_queue_layout->addWidget(row);
    // Queued last, so that the row and its cancel connection are in place before the job can
    // start.
    job_manager_->AddJob(job);
  }
}

void MainWindow::on_action_Close_file_triggered() {
  LogStep(QStringLiteral("Close file"));
  CloseFile();
}

void MainWindow::on_action_About_triggered() {
  LogStep(QStringLiteral("About"));
  AboutDialog dialog(job_manager_->messages_, this);
  dialog.exec();
}

void MainWindow::on_action_Preferences_triggered() {
  LogStep(QStringLiteral("Preferences"));
  PreferencesDialog dialog(&job_manager_->preferences_, &job_manager_->messages_, this);
  connect(&dialog, &PreferencesDialog::log_message, this, &MainWindow::LogStep);
  dialog.exec();
}

void MainWindow::on_action_Contents_triggered() {
  LogStep(QStringLiteral("Documentation"));
  const QUrl url(Constants::documentation_url);
  // Both a web scheme and a host are required, so a "file:" address or one without a host is
  // logged and not opened.
  const bool web =
      (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")) &&
      !url.host().isEmpty();
  if (!web) {
    LogStep(QStringLiteral("Documentation: no web address to open"));
    return;
  }
  QDesktopServices::openUrl(url);
}
