#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>
#include <string>

// Where the system facts come from: files read whole, and the operating system's own name.
// Tests put their own in place to see what is read, and how often.
class SystemSource {
 public:
  virtual ~SystemSource() = default;
  // The file's whole content; a null array when it does not open.
  virtual QByteArray ReadFile(const QString& path);
  // The operating system's name and version as it describes itself (from os-release).
  virtual QString ProductName();
};

// The machine as the reports to the server and the start-up log line describe it. Read directly
// from the system's files, never through a shell, in two groups that load at most once per run;
// a value that cannot be read stays empty. The texts are UTF-8.
class SystemInfo : public QObject {
  Q_OBJECT
 public:
  // `data_path` is the per-user data folder, where an identifier made on a machine without a
  // machine id is kept.
  explicit SystemInfo(const QString& data_path,
                      std::shared_ptr<SystemSource> source = std::make_shared<SystemSource>());

  // Name, architecture, identifier and memory; later calls do nothing.
  void LoadCoreInfo();
  // The core values, then the version text; later calls do nothing.
  void LoadVersionInfo();

  // The server knows the forms of one platform only, so the name is that one's, and the version
  // text (this system's own) ends with its marker.
  std::string os_name_;           // "MAC"
  std::string cpu_architecture_;  // the architecture the program was built for
  // An upper-case 8-4-4-4-12 identifier derived from the machine id by a keyed hash, so that the
  // id itself never leaves the machine.
  std::string user_id_;
  std::string physical_memory_;  // bytes, in decimal
  std::string os_version_;       // the system's version text followed by "|||MAC"
  bool core_loaded_ = false;
  bool version_loaded_ = false;

  // The name of the identifier file in the data folder.
  static const char kStoredIdName[];

 private:
  std::string UserId();
  std::string StoredOrNewId();

  QString data_path_;
  std::shared_ptr<SystemSource> source_;
};
