/*
 * Gathers the few facts about the machine that go into reports, each at most once per run. The
 * version group loads the core group first, so one call to it fills everything. File reads and the
 * product name go through the SystemSource, while the architecture comes straight from QSysInfo.
 * The identifier comes from the first non-empty machine id file, else from the data folder, else
 * from random bytes that are then stored there.
 */
#include "SystemInfo.h"

#include <QDir>
#include <QFile>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSysInfo>

namespace {

// The text of the hash: a fixed constant of this program, keyed by the machine id.
const char kIdMessage[16] = {'I', 'v', 'o', 'r', 'y', 'C', 'a', 'n',
                             'v', 'a', 's', ' ', 'u', 's', 'e', 'r'};

std::string FormatId(const QByteArray& sixteen_bytes) {
  // Only the first 16 bytes count, so a 32-byte SHA-256 result is cut in half. They give 32 hex
  // digits, split after digits 8, 12, 16 and 20.
  const QString hex = QString::fromLatin1(sixteen_bytes.left(16).toHex()).toUpper();
  return (hex.mid(0, 8) + '-' + hex.mid(8, 4) + '-' + hex.mid(12, 4) + '-' + hex.mid(16, 4) + '-' +
          hex.mid(20, 12))
      .toStdString();
}

bool IsId(const QString& text) {
  static const QRegularExpression kId(
      QStringLiteral("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$"));
  return kId.match(text).hasMatch();
}

// MemTotal of a /proc/meminfo text, in bytes; empty when missing or not a number.
std::string MemTotalBytes(const QByteArray& meminfo) {
  for (const QByteArray& line : meminfo.split('\n')) {
    if (!line.startsWith("MemTotal:"))
      continue;
    // "MemTotal:  16384000 kB" becomes "16384000 kB" here, then "16384000", and is returned as
    // "16777216000".
    QByteArray value = line.mid(9).trimmed();
    if (!value.endsWith("kB"))
      return std::string();
    value.chop(2);
    bool ok = false;
    const qulonglong kb = value.trimmed().toULongLong(&ok);
    // A larger figure would wrap around when multiplied by 1024.
    if (!ok || kb > (~0ULL) / 1024)
      return std::string();
    return std::to_string(kb * 1024);
  }
  return std::string();
}

}  // namespace

const char SystemInfo::kStoredIdName[] = ".user_identifier";

QByteArray SystemSource::ReadFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return QByteArray();
  // Files under /proc report a size of 0: read to the end rather than by size.
  QByteArray content = file.readAll();
  // An empty file that did open must stay distinct from the null array that means it did not.
  if (content.isNull())
    content = QByteArray("");
  return content;
}

QString SystemSource::ProductName() {
  return QSysInfo::prettyProductName();
}

SystemInfo::SystemInfo(const QString& data_path, std::shared_ptr<SystemSource> source)
    : data_path_(data_path), source_(std::move(source)) {}

void SystemInfo::LoadCoreInfo() {
  if (core_loaded_)
    return;
  cpu_architecture_ = QSysInfo::buildCpuArchitecture().toStdString();
  os_name_ = "MAC";
  user_id_ = UserId();
  physical_memory_ = MemTotalBytes(source_->ReadFile(QStringLiteral("/proc/meminfo")));
  core_loaded_ = true;
}

void SystemInfo::LoadVersionInfo() {
  if (version_loaded_)
    return;
  LoadCoreInfo();
  os_version_ = source_->ProductName().toStdString() + "|||MAC";
  version_loaded_ = true;
}

std::string SystemInfo::UserId() {
  for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    const QByteArray machine_id = source_->ReadFile(QLatin1String(path)).trimmed();
    if (machine_id.isEmpty())
      continue;
    // The machine id is the key and the constant is the text, so the same machine gets the same
    // identifier on each run without storing anything.
    return FormatId(QMessageAuthenticationCode::hash(QByteArray(kIdMessage, sizeof kIdMessage),
                                                     machine_id, QCryptographicHash::Sha256));
  }
  return StoredOrNewId();
}

std::string SystemInfo::StoredOrNewId() {
  if (data_path_.isEmpty())
    return std::string();
  const QString path = QDir(data_path_).filePath(QLatin1String(kStoredIdName));
  const QString stored = QString::fromLatin1(source_->ReadFile(path)).trimmed();
  // A missing, cut or lower-case identifier fails the pattern and is replaced by a new one.
  if (IsId(stored))
    return stored.toStdString();
  quint32 words[4];
  QRandomGenerator::system()->fillRange(words);
  const std::string id = FormatId(QByteArray(reinterpret_cast<const char*>(words), sizeof words));
  // QSaveFile puts the new file in place only at commit. If that fails the identifier is still
  // returned, but the next run makes another.
  QSaveFile file(path);
  if (file.open(QIODevice::WriteOnly)) {
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QByteArray::fromStdString(id) + '\n');
    if (file.commit())
      QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  }
  return id;
}
