#include "Paths.h"

#include <QCoreApplication>
#include <QFileInfo>

#include "Utilities.h"

namespace {

const char kResourcesFolder[] = "IC_resources";
const char kInstalledResources[] = "../share/ivorycanvas/IC_resources";

}  // namespace

Paths::Paths(const QString& app_dir)
    : app_dir_(app_dir.isEmpty() ? QCoreApplication::applicationDirPath() : app_dir) {
  SetPaths();
}

void Paths::SetPaths() {
  QDir resources(app_dir_);
  resource_folders_searched_ =
      QStringList{QDir::cleanPath(app_dir_.absoluteFilePath(QLatin1String(kResourcesFolder))),
                  QDir::cleanPath(app_dir_.absoluteFilePath(QLatin1String(kInstalledResources))),
                  app_dir_.absolutePath()};
  if (resources.exists(QLatin1String(kResourcesFolder)))
    resources.cd(QLatin1String(kResourcesFolder));
  else if (resources.exists(QLatin1String(kInstalledResources)))
    resources.cd(QLatin1String(kInstalledResources));

  app_path_ = app_dir_.absolutePath();
  resources_dir_ = resources.absolutePath();
  piano_key_prefix_ = resources.absoluteFilePath(QStringLiteral("piano_key_"));

  data_dir_ = QDir(get_data_folder());
  if (!data_dir_.exists())
    data_dir_.mkpath(QStringLiteral("."));  // a failure shows later, when the files are written

  preferences_path_ = data_dir_.absoluteFilePath(QStringLiteral("Preferences.ini"));
  temporary_file_path_ = data_dir_.absoluteFilePath(QStringLiteral("temporary_file.xml"));
  crash_log_path_ = data_dir_.absoluteFilePath(QStringLiteral(".temp_crash_log.dat"));
  data_path_ = data_dir_.absolutePath();

  // Skipping a missing level, as a plain walk would, lands on an unrelated folder such as
  // ~/.local; only a complete crash-report folder is worth scanning.
  QDir reports(data_path_);
  crash_reports_dir_.clear();
  if (reports.cd(QStringLiteral("../..")) && reports.cd(QStringLiteral("Logs")) &&
      reports.cd(QStringLiteral("DiagnosticReports")))
    crash_reports_dir_ = reports.absolutePath();
}
