#include "RunLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDateTime>
#include <QFile>

const int RunLog::kRotations[RunLog::kRotationCycle] = {3, 6, 1, 5, 2, 7};

bool RunLog::Open(const QString& path) {
  std::lock_guard<std::mutex> lock(log_mutex_);
  // Created with owner-only permissions from the start (and tightened when the file was left
  // wider by something else), so no other user can read a line at any point.
  const QByteArray native = QFile::encodeName(path);
  const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0)
    return false;
  if (::fchmod(fd, 0600) != 0) {
    ::close(fd);
    return false;
  }
  auto file = std::make_unique<QFile>();
  if (!file->open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return false;
  }
  log_stream_.reset();
  log_file_ = std::move(file);
  log_stream_ = std::make_unique<QTextStream>(log_file_.get());
  log_stream_->setCodec("UTF-8");
  return true;
}

void RunLog::LogStep(const QString& text) {
  std::lock_guard<std::mutex> lock(log_mutex_);
  if (!log_stream_)
    return;
  QString escaped = text;
  escaped.replace(QLatin1Char('\n'), QLatin1String("\\n"));
  const QString plain =
      QString::number(QDateTime::currentMSecsSinceEpoch()) + QLatin1String(": ") + escaped;
  const QString line = Encode(plain) + QLatin1Char('\n');
  *log_stream_ << line;
  log_stream_->flush();  // write errors are ignored: the line still goes to the usage report
  run_log_ += line;
}

void RunLog::Close() {
  std::lock_guard<std::mutex> lock(log_mutex_);
  log_stream_.reset();
  log_file_.reset();
}

bool RunLog::IsOpen() const {
  std::lock_guard<std::mutex> lock(log_mutex_);
  return log_stream_ != nullptr;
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
