// The job manager's exchanges with the server: crash reports, the update check, feedback, the
// usage report and contributed jobs.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <cerrno>
#include <cstdio>

#include "Constants.h"
#include "JobManager.h"
#include "TranscriptionJob.h"
#include "Utilities.h"
#include "proto/ServerMessages.h"

namespace {

// Crash reports come from outside: larger ones are neither read nor sent.
constexpr qint64 kMaxCrashReportBytes = 16 << 20;
constexpr int kLowMemoryMb = 5000;

QByteArray Native(const QString& path) {
  return QFile::encodeName(path);
}

// Whether the entry is a plain file as it stands now; a link is not, whatever it points to.
bool IsPlainFile(const QString& path) {
  struct stat info {};
  return ::lstat(Native(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

// The plain files of `folder` whose names match `pattern` (case counts), in the folder's order.
QStringList PlainFiles(const QString& folder, const QString& pattern) {
  QStringList names;
  const QDir dir(folder);
  const QStringList listed = dir.entryList(
      {pattern}, QDir::Files | QDir::NoSymLinks | QDir::CaseSensitive, QDir::Unsorted);
  for (const QString& name : listed) {
    if (IsPlainFile(dir.filePath(name)))
      names << name;
  }
  return names;
}

// Moves a plain file to `to` without ever replacing what is there; false when it stays.
bool MoveWithoutReplacing(const QString& from, const QString& to) {
  if (!IsPlainFile(from))
    return false;
  const QByteArray source = Native(from);
  const QByteArray target = Native(to);
  if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) ==
      0)
    return true;
  if (errno != EINVAL && errno != ENOSYS)
    return false;
  // A file system without that rename: a new link never replaces a file either.
  if (::link(source.constData(), target.constData()) != 0)
    return false;
  ::unlink(source.constData());
  return true;
}

// The whole content of a plain file, without following a link and without waiting on anything
// that is not a file; false when it is no such file, does not open or holds more than
// `max_bytes` (no limit when negative).
bool ReadPlainFile(const QString& path, qint64 max_bytes, QByteArray* bytes) {
  const int fd = ::open(Native(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return false;
  QFile file;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return false;
  }
  if (max_bytes >= 0 && info.st_size > max_bytes)
    return false;
  // The size may change while it is read: the limit holds for what is read.
  *bytes = max_bytes >= 0 ? file.read(max_bytes + 1) : file.readAll();
  return max_bytes < 0 || bytes->size() <= max_bytes;
}

// "CrashData" and the Base64 text of: the previous log's Base64, two line feeds, the report's.
QByteArray CrashPayload(const QByteArray& previous_log, const QByteArray& report) {
  const QByteArray text = previous_log.toBase64() + "\n\n" + report.toBase64();
  return QByteArrayLiteral("CrashData") + text.toBase64();
}

bool IsWebAddress(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && !url.host().isEmpty() &&
         (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

}  // namespace

bool JobManager::SendAnyCrashDumps() {
  if (!server_api_.configured())
    return false;  // the reports wait for a run that can send them
  QByteArray previous_log;
  if (!ReadPlainFile(paths_.crash_log_path_, -1, &previous_log))
    previous_log.clear();

  const QString data_folder = paths_.data_dir_.absolutePath();
  if (!paths_.crash_reports_dir_.isEmpty() && QDir(paths_.crash_reports_dir_).exists()) {
    const QDir reports(paths_.crash_reports_dir_);
    for (const QString& name : PlainFiles(reports.path(), Constants::program_name + "*.crash"))
      MoveWithoutReplacing(reports.filePath(name),
                           QDir(data_folder).filePath(name + QStringLiteral(".dmp")));
  }
  const QStringList waiting = PlainFiles(data_folder, QStringLiteral("*.dmp"));
  if (waiting.isEmpty())
    return false;

  Messages::Message prompt = Messages::kCrashReportPrompt;
  int available_mb = 0;
  if (available_memory_(&available_mb) && available_mb < kLowMemoryMb &&
      preferences_.thread_count >= 2) {
    preferences_.thread_count = 1;
    prompt = Messages::kCrashReportThreadsReduced;
  }
  const bool send =
      OkCancelMessage(messages_.GetMessage(prompt), messages_.GetLabel(Messages::kBugReport));

  for (const QString& name : waiting) {
    const QString path = QDir(data_folder).filePath(name);
    QByteArray report;
    if (!send) {
      LogStep(QStringLiteral("Declined to send crash report"));
    } else if (ReadPlainFile(path, kMaxCrashReportBytes, &report)) {
      ivorycanvas::ErrorReport request;
      server_api_.FillVersionFields(&request);
      const QByteArray payload = CrashPayload(previous_log, report);
      request.crash_data_.assign(payload.begin(), payload.end());
      ivorycanvas::AckResponse ack;
      server_api_.SendMessage(request, server_api_.crash_endpoint_, &ack, true);
    }
    // Offered once: removing the entry never touches what a link there would point to.
    ::unlink(Native(path).constData());
  }
  return true;
}

void JobManager::CheckForUpdates(bool user_asked) {
  if (!started_)
    return;
  std::string text;
  std::string url;
  bool available = false;
  if (!server_api_.UpdateAvailable(user_asked, &text, &url, &available))
    return;
  const QString server_text = QString::fromStdString(text);
  if (available) {
    const QString prompt = messages_.GetMessage(Messages::kNewVersionAvailable) + QLatin1Char(' ') +
                           messages_.GetMessage(Messages::kDownloadNewVersion) + server_text;
    if (!OkCancelMessage(prompt, messages_.GetLabel(Messages::kUpdates)))
      return;
    const QUrl address(QString::fromStdString(url), QUrl::TolerantMode);
    if (IsWebAddress(address))
      open_url_(address);
  } else if (user_asked) {
    Message(Messages::kLatestVersion, server_text);
  }
}

void JobManager::SendFeedback(int category, QString email, QString feedback) {
  SystemInfo& system = server_api_.system_info_;
  system.LoadCoreInfo();
  ivorycanvas::FeedbackRequest request;
  request.feedback_ = feedback.toStdString();
  request.email_ = email.toStdString();
  request.category_ = category;
  request.sender_ = system.user_id_ + ", user_id=" + std::to_string(server_api_.user_id_);
  request.program_version_ = Constants::sw_version.ToString().toStdString();
  ivorycanvas::FeedbackResponse response;
  if (!server_api_.SendMessage(request, server_api_.feedback_endpoint_, &response, true))
    return;
  Message(Messages::kFeedbackReceived,
          QString::fromStdString(ServerAPI::CapServerText(response.text_)));
  emit CloseFeedbackDialog();
}

void JobManager::SendUsageReport() {
  const QString log = log_.Text();
  if (log.isEmpty())
    return;
  SystemInfo& system = server_api_.system_info_;
  system.LoadVersionInfo();
  ivorycanvas::UsageData request;
  request.log_base64_ = log.toUtf8().toBase64().toStdString();
  request.program_version_ = Constants::sw_version.ToString().toStdString();
  request.user_id_ = system.user_id_;
  request.os_name_ = system.os_name_;
  ivorycanvas::AckResponse ack;
  server_api_.SendMessage(request, server_api_.usage_endpoint_, &ack, false);
}

void JobManager::ContributeJobUpload(std::shared_ptr<TranscriptionJob> job) {
  server_api_.ContributeJobUpload(std::move(job));
}

bool JobManager::OkCancelMessage(const QString& text, const QString& title) {
  return ok_cancel_box_(text, title);
}

bool JobManager::ShowOkCancelBox(const QString& text, const QString& title) {
  QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok | QMessageBox::Cancel);
  box.setTextFormat(Qt::PlainText);  // server texts are never read as markup
  box.setDefaultButton(QMessageBox::Ok);
  return box.exec() == QMessageBox::Ok;
}

bool JobManager::OpenInBrowser(const QUrl& url) {
  return QDesktopServices::openUrl(url);
}

bool JobManager::AvailableMemoryMb(int* available_mb) {
  return MemoryStats(available_mb, nullptr, nullptr);
}
