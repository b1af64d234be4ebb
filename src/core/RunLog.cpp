#include "RunLog.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <cerrno>

const int RunLog::kRotations[RunLog::kRotationCycle] = {3, 6, 1, 5, 2, 7};

RunLog::~RunLog() {
  CloseFile();
}

bool RunLog::Open(const QString& path) {
  std::lock_guard<std::mutex> lock(log_mutex_);
  // Created with owner-only permissions from the start (and tightened when the file was left
  // wider by something else), so no other user can read a line at any point.
  const QByteArray native = QFile::encodeName(path);
  const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0)
    return false;
  struct stat info {};
  if (::fchmod(fd, 0600) != 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return false;
  }
  CloseFile();  // a lock of this log's own on the same file must not count as another run
  // Other runs hold a shared lock while they log: the exclusive one is only had when none is
  // there, and only then is the previous run's log emptied.
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
    (void)::ftruncate(fd, 0);
  (void)::flock(fd, LOCK_SH);
  fd_ = fd;
  return true;
}

void RunLog::LogStep(const QString& text) {
  std::lock_guard<std::mutex> lock(log_mutex_);
  if (fd_ < 0)
    return;
  QString escaped = text;
  escaped.replace(QLatin1Char('\n'), QLatin1String("\\n"));
  const QString plain =
      QString::number(QDateTime::currentMSecsSinceEpoch()) + QLatin1String(": ") + escaped;
  const QString line = Encode(plain) + QLatin1Char('\n');
  // One write per line: appended whole, even beside another run's lines. Write errors are
  // ignored: the line still goes to the usage report.
  const QByteArray bytes = line.toUtf8();
  ssize_t written;
  do {
    written = ::write(fd_, bytes.constData(), static_cast<size_t>(bytes.size()));
  } while (written < 0 && errno == EINTR);
  run_log_ += line;
}

void RunLog::Close() {
  std::lock_guard<std::mutex> lock(log_mutex_);
  CloseFile();
}

void RunLog::CloseFile() {
  if (fd_ >= 0)
    ::close(fd_);  // releases the lock
  fd_ = -1;
}

bool RunLog::IsOpen() const {
  std::lock_guard<std::mutex> lock(log_mutex_);
  return fd_ >= 0;
}

QString RunLog::Text() const {
  std::lock_guard<std::mutex> lock(log_mutex_);
  return run_log_;
}

QString RunLog::Encode(const QString& text) {
  QByteArray bytes = text.toUtf8();
  for (int i = 0; i < bytes.size(); ++i) {
    const unsigned b = static_cast<unsigned char>(bytes[i]);
    const int r = kRotations[i % kRotationCycle];
    bytes[i] = static_cast<char>(((b << r) | (b >> (8 - r))) & 0xFF);
  }
  return QString::fromLatin1(bytes.toBase64());
}
