#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include "ProgramRun.h"

// The installed program: `cmake --install` into a prefix of its own gives a program that finds
// its piano samples there and transcribes the demo piece as the build tree's program does.

namespace {

class InstalledProgram : public program_run::ProgramRun {
 protected:
  int Measures(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
      return -1;
    return file.readAll().count("<measure ");
  }
};

TEST_F(InstalledProgram, TranscribesTheDemoPieceLikeTheBuildTree) {
  const QString prefix = root_.filePath("prefix");
  QProcess install;
  install.start(IVC_CMAKE, {"--install", IVC_BUILD_DIR, "--prefix", prefix});
  ASSERT_TRUE(install.waitForFinished(120000));
  ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().toStdString();
  const QString installed = prefix + "/bin/ivorycanvas";
  ASSERT_TRUE(QFileInfo(installed).isExecutable());
  EXPECT_EQ(QDir(prefix + "/share/ivorycanvas/IC_resources")
                .entryList({"piano_key_*.wav"}, QDir::Files)
                .size(),
            88);

  const program_run::Result built = Run({"-a", IVC_DEMO_MIDI, "-x", "built.musicxml"});
  ASSERT_EQ(built.exit_code, 0) << built.err.toStdString();
  program_ = installed;
  const program_run::Result run = Run({"-a", IVC_DEMO_MIDI, "-x", "installed.musicxml"});
  ASSERT_FALSE(run.crashed) << run.err.toStdString();
  ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
  EXPECT_EQ(run.err, "");
  const int measures = Measures(Audio("built.musicxml"));
  EXPECT_GT(measures, 4);
  EXPECT_EQ(Measures(Audio("installed.musicxml")), measures);
}

}  // namespace
