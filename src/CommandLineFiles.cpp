#include "CommandLineFiles.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryFile>

namespace {

bool Identity(const QString& path, struct stat* out) {
  return ::stat(QFile::encodeName(path).constData(), out) == 0;
}

// Whether a new file can be made in `folder`: tried, since permissions alone do not show a
// read-only file system.
bool CanCreateFileIn(const QString& folder) {
  QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".ivorycanvas-write-check-XXXXXX")));
  return probe.open();
}

}  // namespace

QString ResolvedFilePath(const QString& path) {
  QFileInfo info(path);
  // A link that points nowhere yet is written through: what counts is where it points.
  for (int depth = 0; depth < 40 && info.isSymLink() && !info.exists(); ++depth)
    info = QFileInfo(info.absoluteDir(), info.symLinkTarget());
  if (info.exists()) {
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty())
      return canonical;
  }
  // Resolve the nearest folder that exists and keep the missing rest as written.
  QStringList missing{info.fileName()};
  QString folder = QDir::cleanPath(info.absolutePath());
  while (!QFileInfo(folder).exists()) {
    const QFileInfo up(folder);
    if (up.fileName().isEmpty())
      break;
    missing.prepend(up.fileName());
    folder = up.absolutePath();
  }
  const QString canonical = QFileInfo(folder).canonicalFilePath();
  return QDir::cleanPath((canonical.isEmpty() ? folder : canonical) + QLatin1Char('/') +
                         missing.join(QLatin1Char('/')));
}

bool SameFile(const QString& a, const QString& b) {
  struct stat sa {};
  struct stat sb {};
  if (Identity(a, &sa) && Identity(b, &sb))
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  return ResolvedFilePath(a) == ResolvedFilePath(b);
}

QString OutputConflict(const QString& input_path, const std::vector<OutputOption>& outputs) {
  for (size_t i = 0; i < outputs.size(); ++i) {
    const OutputOption& out = outputs[i];
    if (SameFile(out.path, input_path))
      return QStringLiteral("Error: %1 names the source file itself: %2")
          .arg(out.name, ResolvedFilePath(input_path));
    for (size_t j = 0; j < i; ++j) {
      if (SameFile(out.path, outputs[j].path))
        return QStringLiteral("Error: %1 and %2 name the same file: %3")
            .arg(outputs[j].name, out.name, ResolvedFilePath(out.path));
    }
  }
  return QString();
}

QString UnwritableOutput(const std::vector<OutputOption>& outputs) {
  for (const OutputOption& out : outputs) {
    const QFileInfo file(out.path);
    if (file.isDir())
      return QStringLiteral("Error: %1 names a folder, not a file: %2")
          .arg(out.name, QDir::cleanPath(file.absoluteFilePath()));
    if (file.exists() && !file.isWritable())
      return QStringLiteral("Error: %1 names a file that may not be replaced: %2")
          .arg(out.name, QDir::cleanPath(file.absoluteFilePath()));
    // The folders still missing are made when the job starts, inside the nearest one there.
    QString folder = QDir::cleanPath(file.absolutePath());
    while (!QFileInfo::exists(folder) && QFileInfo(folder).absolutePath() != folder)
      folder = QFileInfo(folder).absolutePath();
    if (!QFileInfo(folder).isDir() || !CanCreateFileIn(folder))
      return QStringLiteral("Error: %1 cannot be written: no file can be made in its folder %2")
          .arg(out.name, QDir::cleanPath(file.absolutePath()));
  }
  return QString();
}
