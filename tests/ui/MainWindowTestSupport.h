#pragma once

#include <QApplication>
#include <QString>
#include <QStringList>
#include <memory>

#include "TestLog.h"
#include "WidgetTestMain.h"
#include "core/JobManager.h"
#include "core/Messages.h"
#include "ui/MainWindow.h"
#include "ui/WindowSeams.h"

// A windowed job manager on the seeded preferences and a main window on it. The release notes
// count as shown, so that only the tests that want message 41 see it.
struct WindowFixture {
  explicit WindowFixture(const QString& extra_preferences = QString()) {
    editor_test::SeedPreferences(extra_preferences);
    jm = std::make_shared<JobManager>(false, QString());
    jm->preferences_.showed_new_in_version = jm->messages_.GetMessage(Messages::kNewInVersion);
  }
  ~WindowFixture() {
    window.reset();
    window_seams::SetMemorySource({});
    window_seams::SetProgramStarter({});
    window_seams::SetViewerFactory({});
  }
  MainWindow* Open() {
    window = std::make_unique<MainWindow>(*qApp, jm);
    return window.get();
  }

  std::shared_ptr<JobManager> jm;
  std::unique_ptr<MainWindow> window;
};

// Whether a plain line of the run's log so far contains the text.
inline bool LogHas(const JobManager& jm, const QString& text) {
  for (const QString& line : test_log::UnscrambleAll(jm.RunLogText().toUtf8()))
    if (line.contains(text))
      return true;
  return false;
}
