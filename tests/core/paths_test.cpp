/*
 * Checks which folders and file paths a Paths object works out when it is constructed. The fixture
 * points XDG_DATA_HOME into a new temporary folder, so the data folder and the crash report folder
 * are looked for there and not in the real home. Tests create folders step by step and build a new
 * Paths after each step, because the object reports what existed when it was built.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include "core/Paths.h"

namespace {

// Each test gets its own home for the per-user data folder and a fake application folder.
class PathsTest : public ::testing::Test {
 protected:
  // The variable and the application name have to be set before a Paths is built, since both go
  // into the data folder: home/.local/share, then IvoryCanvas. Only app/bin is created, which
  // leaves home missing for the first-run test.
  void SetUp() override {
    ASSERT_TRUE(root_.isValid());
    saved_xdg_ = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", root_.filePath("home/.local/share").toUtf8());
    QCoreApplication::setApplicationName(QStringLiteral("IvoryCanvas"));
    QDir(root_.path()).mkpath(QStringLiteral("app/bin"));
  }
  void TearDown() override { qputenv("XDG_DATA_HOME", saved_xdg_); }

  // Cleaned so that it can be compared as plain text with the paths the class reports.
  QString At(const QString& relative) const { return QDir::cleanPath(root_.filePath(relative)); }

  QTemporaryDir root_;
  QByteArray saved_xdg_;
};

TEST_F(PathsTest, FirstRunCreatesTheDataFolderButNoFiles) {
  const QString data = At("home/.local/share/IvoryCanvas");
  ASSERT_FALSE(QDir(At("home")).exists());
  Paths paths(At("app/bin"));
  EXPECT_EQ(paths.data_path_, data);
  EXPECT_TRUE(QDir(data).exists());  // created with every missing parent
  EXPECT_EQ(paths.data_dir_.absolutePath(), data);
  EXPECT_EQ(paths.preferences_path_, data + "/Preferences.ini");
  EXPECT_EQ(paths.temporary_file_path_, data + "/temporary_file.xml");
  EXPECT_EQ(paths.crash_log_path_, data + "/.temp_crash_log.dat");
  EXPECT_TRUE(
      QDir(data).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden).isEmpty());
  EXPECT_EQ(paths.app_path_, At("app/bin"));
}

TEST_F(PathsTest, ResourcesFolderBesideTheExecutableOrInstalled) {
  struct Case {
    const char* make;  // folder created under root, or nullptr
    const char* expected;
  };
  const Case cases[] = {
      {nullptr, "app/bin"},  // neither exists: the application folder itself
      {"app/share/ivorycanvas/IC_resources", "app/share/ivorycanvas/IC_resources"},
      {"app/bin/IC_resources", "app/bin/IC_resources"},  // the build tree wins
  };
  // The order of the cases matters, because folders made by earlier ones stay: in the third, both
  // resource folders exist and the one beside the executable must be chosen.
  for (const Case& c : cases) {
    if (c.make)
      QDir(root_.path()).mkpath(c.make);
    Paths paths(At("app/bin"));
    EXPECT_EQ(paths.resources_dir_, At(c.expected)) << c.expected;
    EXPECT_EQ(paths.piano_key_prefix_, At(c.expected) + "/piano_key_");
    // Whichever was found, a message about missing resources names every place looked in.
    EXPECT_EQ(paths.resource_folders_searched_,
              QStringList({At("app/bin/IC_resources"), At("app/share/ivorycanvas/IC_resources"),
                           At("app/bin")}));
  }
}

TEST_F(PathsTest, OverrideMovesResourcesButNotTheDataFolder) {
  QDir(root_.path()).mkpath("other/IC_resources");
  Paths moved(At("other"));
  Paths plain(At("app/bin"));
  EXPECT_EQ(moved.resources_dir_, At("other/IC_resources"));
  EXPECT_EQ(moved.piano_key_prefix_, At("other/IC_resources") + "/piano_key_");
  EXPECT_EQ(moved.data_path_, plain.data_path_);
}

// The reports are looked for in home/.local/Logs, next to the share folder that holds the data.
// With Logs alone the path must stay empty.
TEST_F(PathsTest, CrashReportFolderOnlyWhenBothLevelsExist) {
  EXPECT_TRUE(Paths(At("app/bin")).crash_reports_dir_.isEmpty());
  QDir(root_.path()).mkpath("home/.local/Logs");
  EXPECT_TRUE(Paths(At("app/bin")).crash_reports_dir_.isEmpty());
  QDir(root_.path()).mkpath("home/.local/Logs/DiagnosticReports");
  EXPECT_EQ(Paths(At("app/bin")).crash_reports_dir_, At("home/.local/Logs/DiagnosticReports"));
}

TEST_F(PathsTest, EmptyOverrideUsesTheExecutableFolder) {
  int argc = 1;
  char name[] = "paths_test";
  char* argv[] = {name, nullptr};
  // applicationDirPath needs a live application object, and argc and argv must outlast it, so they
  // are declared first.
  QCoreApplication app(argc, argv);
  // Braces matter here: with parentheses, paths(QString()) would declare a function.
  const Paths paths{QString()};
  EXPECT_EQ(paths.app_path_, QCoreApplication::applicationDirPath());
  EXPECT_FALSE(paths.app_path_.isEmpty());
}

}  // namespace
