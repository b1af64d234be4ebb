#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>

#include "DataFileFixture.h"
#include "ProgramRun.h"
#include "TestAudio.h"
#include "core/Messages.h"

namespace {

using program_run::Result;

// Windowed runs of the real program, with the release notes already shown and nothing that
// would open a window of its own or reach a server.
class WindowedRun : public program_run::ProgramRun {
 protected:
  void SetUp() override {
    ProgramRun::SetUp();
    ASSERT_TRUE(QDir().mkpath(DataFolder()));
    QSettings settings(DataFolder() + "/Preferences.ini", QSettings::IniFormat);
    settings.setValue("showed_new_in_version", Messages().GetMessage(Messages::kNewInVersion));
    settings.setValue("check_for_updates_on_open", false);
    settings.setValue("send_usage_information", false);
    settings.setValue("open_sheet_music_after_processing", false);
    settings.setValue("thread_count", 1);
    settings.sync();
    ASSERT_EQ(settings.status(), QSettings::NoError);
  }
};

TEST_F(WindowedRun, WithoutADisplayTheWindowSaysWhatItNeeds) {
  const QString file = test_audio::MakeWav(Audio("tone.wav"), 8000, 1, 16, 0.5);
  // "-al" is a compacted option, not the word "-a": the run is windowed.
  for (const QStringList& args : {QStringList{file}, QStringList{"-al", file}}) {
    const Result r = Run(args);
    EXPECT_FALSE(r.crashed);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.err.startsWith("The window needs a display; run with -a")) << r.err.toStdString();
  }
  // Help still works without one.
  const Result help = Run({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_TRUE(help.out.contains("IvoryCanvas command line"));
}

TEST_F(WindowedRun, ADataFileIsSavedAsSheetMusicInTheWindow) {
  platform_ = "offscreen";
  const QString input =
      data_file_fixture::WriteFile(data_file_fixture::Spec(), Audio("fixture.icdt"));
  ASSERT_FALSE(input.isEmpty());
  const QString out = Audio("out.musicxml");
  const Result r = Run({input, "-x", out});
  ASSERT_FALSE(r.crashed) << r.err.toStdString();
  EXPECT_EQ(r.exit_code, 0) << r.out.toStdString() << r.err.toStdString();
  EXPECT_TRUE(r.out.contains("Finished in ")) << r.out.toStdString();
  QFile xml(out);
  ASSERT_TRUE(xml.open(QIODevice::ReadOnly));
  EXPECT_TRUE(xml.readAll().contains("<score-partwise"));
}

}  // namespace
