#pragma once

#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "Icdt.h"
#include "IcdtFixtures.h"
#include "Messages.h"
#include "TranscriptionJob.h"

// A temporary folder with helpers to write fixture bytes, read them into a fresh job the way
// the pipeline does, and save jobs.
class IcdtFiles {
 public:
  QString Path(const QString& name) const { return dir_.filePath(name); }

  QString Put(const QString& name, const icdt_fixtures::Bytes& bytes) const {
    const QString path = Path(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
      f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    return path;
  }

  static icdt_fixtures::Bytes Get(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
      return {};
    const QByteArray data = f.readAll();
    return icdt_fixtures::Bytes(data.begin(), data.end());
  }

  struct Loaded {
    std::unique_ptr<TranscriptionJob> job = std::make_unique<TranscriptionJob>();
    std::vector<Messages::Message> messages;
    int file_version = 0;
  };

  static Loaded Read(const QString& path) {
    Loaded out;
    Icdt icdt;
    QObject::connect(&icdt, &Icdt::Message,
                     [&out](Messages::Message m, QString) { out.messages.push_back(m); });
    icdt.Read(path, out.job.get());
    out.file_version = icdt.file_version();
    return out;
  }

  // The same read on bytes in memory, with no file involved.
  static Loaded FromMemory(const icdt_fixtures::Bytes& bytes) {
    Loaded out;
    Icdt icdt;
    QObject::connect(&icdt, &Icdt::Message,
                     [&out](Messages::Message m, QString) { out.messages.push_back(m); });
    icdt.ReadBytes(bytes, out.job.get());
    out.file_version = icdt.file_version();
    return out;
  }

  Loaded ReadBytes(const icdt_fixtures::Bytes& bytes) const { return Read(Put("in.icdt", bytes)); }

  // Saves the job to `name` and returns the file's bytes (empty when the write failed).
  icdt_fixtures::Bytes Save(TranscriptionJob* job, const QString& name) const {
    job->icdt_filename_ = Path(name);
    Icdt icdt;
    if (!icdt.Write(*job))
      return {};
    return Get(job->icdt_filename_);
  }

 private:
  QTemporaryDir dir_;
};
