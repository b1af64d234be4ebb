#pragma once

#include <QDir>
#include <QString>
#include <QStringList>

// Every file and folder location of the program, worked out once when the job manager is created
// and only read afterwards. Build it after the application name is set: the per-user data folder
// is named after it.
class Paths {
 public:
  // `app_dir` overrides the application folder when not empty; otherwise the folder of the
  // running executable is used.
  explicit Paths(const QString& app_dir);

  // Fills every member from the application folder and the per-user data folder, creating the
  // data folder (with its missing parents) when it does not exist.
  void SetPaths();

  // The crash-report folder: "Logs/DiagnosticReports" two levels above the data folder, or empty
  // when either level is missing (no such folder on this platform means nothing to scan).
  QString crash_reports_dir_;
  QDir data_dir_;
  QString crash_log_path_;  // data folder + ".temp_crash_log.dat": the log of the run
  QString data_path_;       // absolute path of the data folder
  QDir app_dir_;
  QString app_path_;  // absolute path of the application folder
  // Resources folder + "piano_key_": sample k (0-87) is this prefix + k + ".wav".
  QString piano_key_prefix_;
  QString preferences_path_;  // data folder + "Preferences.ini"
  // "IC_resources" beside the executable (build tree) or in ../share/ivorycanvas (installed);
  // the application folder itself when neither exists.
  QString resources_dir_;
  // The folders looked in for the resources, in order, as absolute paths: what a message about
  // missing resources names.
  QStringList resource_folders_searched_;
  QString temporary_file_path_;  // data folder + "temporary_file.xml"
};
