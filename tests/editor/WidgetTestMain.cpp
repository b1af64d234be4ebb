/*
 * Runs a widget suite in a home folder of its own. RunWidgetTests makes the folder, points the
 * environment at it, starts the application, seeds the preferences and then runs the tests, in
 * that order. The path functions and SeedPreferences work from one shared folder path, which is
 * empty before and after that run.
 */
#include "WidgetTestMain.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "ViewerTestMain.h"

namespace editor_test {

namespace {

QString home_folder;

}  // namespace

QString HomeFolder() {
  return home_folder;
}

QString DataFolder() {
  // Must stay equal to XDG_DATA_HOME plus the application name, both set in RunWidgetTests.
  return QDir(home_folder).filePath(QStringLiteral("data/IvoryCanvas"));
}

void SeedPreferences(const QString& extra) {
  QDir().mkpath(DataFolder());
  QFile file(QDir(DataFolder()).filePath(QStringLiteral("Preferences.ini")));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
    ADD_FAILURE() << "cannot write " << file.fileName().toStdString();
    return;
  }
  const QString home = home_folder;
  // One arg() call fills all three %1 places.
  QString text = QStringLiteral(
                     "[General]\n"
                     "check_for_updates_on_open=false\n"
                     "send_usage_information=false\n"
                     "open_sheet_music_after_processing=false\n"
                     "thread_count=1\n"
                     "use_internal_viewer=true\n"
                     "default_song_folder=%1\n"
                     "default_save_folder=%1\n"
                     "default_export_folder=%1\n")
                     .arg(home);
  if (!extra.isEmpty())
    text += extra.endsWith(QLatin1Char('\n')) ? extra : extra + QLatin1Char('\n');
  file.write(text.toUtf8());
}

int RunWidgetTests(int argc, char** argv) {
  // Before the application object: the platform and the web engine read these when they start,
  // and the data folder's location is taken from the environment.
  QTemporaryDir home;
  // 2 keeps this apart from a failed test, for which RUN_ALL_TESTS returns 1.
  if (!home.isValid())
    return 2;
  home_folder = home.path();
  qputenv("HOME", home_folder.toUtf8());
  qputenv("XDG_DATA_HOME", QDir(home_folder).filePath(QStringLiteral("data")).toUtf8());
  viewer_test::PrepareDisplaylessWebEngine();
  QApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("IvoryCanvas"));
  SeedPreferences();
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  // The folder itself goes when home is destroyed, after app, which was declared later.
  home_folder.clear();
  return result;
}

}  // namespace editor_test
