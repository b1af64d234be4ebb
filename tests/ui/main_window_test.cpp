/*
 * Drives a real main window through the life of a transcription job: opening, start, progress,
 * spectrograms, notes, sheet music, finish, cancellation and close. WindowFixture holds the window
 * together with the job manager, whose preferences and log outlive it, so tests can read both
 * after the window is gone. Start hands the window an unfinished job with a queue row, after which
 * the tests call the window's handlers directly, in the order they want to examine. Memory
 * figures, the launching of programs and the creation of viewers are replaced through
 * window_seams. Results are read from widgets, standard output, the run's log and the preferences.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QSlider>
#include <QStyle>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>
#include <atomic>
#include <cmath>
#include <functional>

#include "ImageChecks.h"
#include "MainWindowTestSupport.h"
#include "ModalAnswer.h"
#include "SyntheticJob.h"
#include "TestLog.h"
#include "core/Constants.h"
#include "core/PlaybackManager.h"
#include "core/TranscriptionJob.h"
#include "editor/DisplayManager.h"
#include "editor/PlotsGraphicsView.h"
#include "formats/Viewer.h"
#include "ui/FileQueueItem.h"
#include "ui_MainWindow.h"

namespace {

using editor_test::JobSpec;

// Reading the captured text also ends the capture, so each call returns just what its own action
// printed. GoogleTest allows one stdout capture at a time, which means the action must not call
// Capture itself.
QString Capture(const std::function<void()>& action) {
  ::testing::internal::CaptureStdout();
  action();
  return QString::fromStdString(::testing::internal::GetCapturedStdout());
}

// The plain lines of the run's log so far.
QStringList LogLines(const JobManager& jm) {
  return test_log::UnscrambleAll(jm.RunLogText().toUtf8());
}

// Runs the action and fails when it shows a modal box; stale answers are drained.
void ExpectNoModal(const std::function<void()>& action, const char* what) {
  // The answer is armed before the action because a modal box would block inside it. The 250 ms
  // wait keeps the event loop running for longer than the 200 handed to AnswerNextModal, and the
  // flag is read only after that.
  auto answer = editor_test::AnswerNextModal("OK", 200);
  action();
  QTest::qWait(250);
  EXPECT_FALSE(answer->answered) << what;
}

// A job of the window: started in it, with a row in the file queue.
std::shared_ptr<TranscriptionJob> Start(MainWindow* w, const JobSpec& spec = JobSpec()) {
  // The row goes into the layout and onto the job before StartedJob runs, so the window finds both
  // in place. The layout's widget becomes the row's parent and owns it. The returned pointer is
  // shared with the window's current_job_, so the job stays readable after the window lets go of
  // it.
  auto job = editor_test::MakeJob(spec);
  job->input_filename_ = QStringLiteral("/music/song.wav");
  job->finished_ = false;
  auto* row = new FileQueueItem(job->input_filename_);
  w->ui_->file_queue_layout->addWidget(row);
  job->queue_item_ = row;
  w->StartedJob(job);
  return job;
}

TEST(MainWindowTest, ConstructionStyleAndPalette) {
  WindowFixture f;
  f.Open();
  EXPECT_TRUE(qApp->styleSheet().startsWith("QToolTip { color: #000000;"));
  // The style sheet wraps the style; without it the style itself shows.
  const QString sheet = qApp->styleSheet();
  // The application object is shared by the tests in this process, so the sheet is put back right
  // after the check. EXPECT does not leave the function on failure, which guarantees that the
  // restoring line is reached.
  qApp->setStyleSheet(QString());
  EXPECT_STREQ(QApplication::style()->metaObject()->className(), "QFusionStyle");
  qApp->setStyleSheet(sheet);
  struct Brush {
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
    QColor color;
  };
  const QColor grey(53, 53, 53);
  const QColor blue(42, 130, 218);
  // Colours that hold for several groups are sampled in just one of them, such as Window in Active
  // and Button in Disabled. Highlight is listed twice because its disabled colour differs from the
  // blue of the active group.
  const std::vector<Brush> table = {
      {QPalette::Active, QPalette::Window, grey},
      {QPalette::Inactive, QPalette::WindowText, Qt::white},
      {QPalette::Active, QPalette::Base, QColor(25, 25, 25)},
      {QPalette::Active, QPalette::AlternateBase, grey},
      {QPalette::Active, QPalette::Text, Qt::white},
      {QPalette::Disabled, QPalette::Button, grey},
      {QPalette::Active, QPalette::ButtonText, Qt::white},
      {QPalette::Active, QPalette::BrightText, Qt::red},
      {QPalette::Active, QPalette::Link, blue},
      {QPalette::Active, QPalette::Highlight, blue},
      {QPalette::Active, QPalette::HighlightedText, Qt::black},
      {QPalette::Disabled, QPalette::Highlight, QColor("#525252")},
      {QPalette::Disabled, QPalette::Text, QColor("#525252")},
  };
  const QPalette palette = QApplication::palette();
  for (const Brush& b : table)
    EXPECT_EQ(palette.color(b.group, b.role), b.color) << b.group << " " << b.role;
  EXPECT_FALSE(f.window->windowIcon().isNull());
  EXPECT_EQ(f.window->windowTitle(), Constants::program_name);
}

TEST(MainWindowTest, PreferencesReachTheWidgetsAndThePlayback) {
  struct Case {
    int color_map_idx;
    int playback_type;
    int expected_map;
    int expected_region;
  };
  // Stored values may be out of range, and the two settings are repaired differently. The colour
  // map is brought to the nearest valid index, so 5 becomes 1 and -3 becomes 0. A playback type
  // out of range falls back to the first entry, so both 7 and -1 give 0, while 2 is kept.
  for (const Case& c : {Case{5, 7, 1, 0}, Case{-3, 2, 0, 2}, Case{1, -1, 1, 0}}) {
    WindowFixture f;
    // Preferences have to be set before Open, since the window takes them over while it is being
    // set up. Volumes are stored as percentages and reach the playback manager as fractions, 40
    // becoming 0.4.
    f.jm->preferences_.color_map_idx = c.color_map_idx;
    f.jm->preferences_.playback_type = c.playback_type;
    f.jm->preferences_.volume = 40;
    f.jm->preferences_.note_volume = 60;
    MainWindow* w = f.Open();
    EXPECT_EQ(w->ui_->color_map_comboBox->currentIndex(), c.expected_map) << c.color_map_idx;
    EXPECT_EQ(w->ui_->playback_region_combobox->currentIndex(), c.expected_region)
        << c.playback_type;
    EXPECT_DOUBLE_EQ(w->playback_manager_->volume_, 0.4);
    EXPECT_DOUBLE_EQ(w->playback_manager_->note_volume_, 0.6);
  }
  WindowFixture f;
  MainWindow* w = f.Open();
  QStringList keys;
  for (QShortcut* s : w->shortcuts_)
    keys << s->key().toString();
  EXPECT_EQ(keys, QStringList({"Ctrl+O", "Ctrl+S", "H", "P", "Space", "L", "1", "2"}));
  // The threshold list runs parallel to the combo box: 89 entries and 89 values, each starting at
  // 50. A change to the number of entries has to change both.
  EXPECT_EQ(w->ui_->note_threshold_combobox->count(), 89);
  EXPECT_EQ(w->note_thresholds_, std::vector<int>(89, 50));
  EXPECT_FALSE(w->ui_->action_Save_As->isEnabled());
  EXPECT_FALSE(w->ui_->action_Close_file->isVisible());
  EXPECT_TRUE(w->ui_->channel_combobox->isHidden());
}

TEST(MainWindowTest, GeometryIsStoredOnCloseAndRestored) {
  WindowFixture f;
  MainWindow* w = f.Open();
  w->show();
  w->resize(1300, 990);
  QCoreApplication::processEvents();
  // The size is read back after the events are processed instead of being assumed, because a
  // window system may grant something other than 1300 by 990. The check below it makes sure that a
  // restored size can't be mistaken for the default one.
  const QSize size = w->size();
  ASSERT_NE(size, QSize(1079, 974));  // not the form's own
  w->close();
  EXPECT_FALSE(f.jm->preferences_.mainWindowGeometry.isEmpty());
  EXPECT_FALSE(f.jm->preferences_.mainWindowState.isEmpty());
  // The first window is destroyed before the second opens. What carries the geometry across is the
  // job manager, which the fixture keeps.
  f.window.reset();
  MainWindow* again = f.Open();
  EXPECT_EQ(again->size(), size);
}

TEST(MainWindowTest, ReleaseNotesOnceForEachTextAndNeverHeadless) {
  // This test builds its job managers itself instead of using the fixture, so it has to seed the
  // stored preferences first. The text shown is itself stored as the marker, which is why a new
  // text would be shown again.
  editor_test::SeedPreferences();
  const QString notes = [] {
    Messages m;
    return m.GetMessage(Messages::kNewInVersion);
  }();
  {
    auto jm = std::make_shared<JobManager>(false, QString());
    MainWindow w(*qApp, jm);
    auto answer = editor_test::AnswerNextModal("OK");
    w.StartupTasks();
    EXPECT_TRUE(answer->answered);
    EXPECT_EQ(answer->text, notes);
    EXPECT_EQ(jm->preferences_.showed_new_in_version, notes);
    EXPECT_TRUE(w.status_label_->text().isEmpty());
  }  // the preferences are written back here
  // The order of the two passes matters. The first must read the preferences written by the block
  // above, where the text is already recorded. The headless pass then seeds them anew, so an empty
  // marker at its end shows that headless startup recorded nothing.
  for (bool headless : {false, true}) {
    if (headless)
      editor_test::SeedPreferences();
    auto jm = std::make_shared<JobManager>(headless, QString());
    ExpectNoModal([&] { jm->StartupTasks(); }, headless ? "headless" : "second run");
    EXPECT_EQ(jm->preferences_.showed_new_in_version, headless ? QString() : notes);
  }
}

TEST(MainWindowTest, ProgressTable) {
  WindowFixture f;
  // Each pointer is tested before it is written, so a caller may ask for just one of the two
  // figures.
  window_seams::SetMemorySource([](int* available, int* total) {
    if (available)
      *available = 500;
    if (total)
      *total = 8000;
    return true;
  });
  MainWindow* w = f.Open();
  auto job = Start(w);
  auto other = editor_test::MakeJob();
  struct Case {
    TranscriptionJob* job;
    JobTasks::Tasks task;
    int current;
    int max;
    double fraction;
    QString label;  // empty: unchanged
    int bar;
    QString out;
  };
  // The rows depend on their order, because the bar and the last printed percentage carry over
  // from one to the next. The label gets a percentage only when max is not zero: 1 of 3 gives 33%.
  // The bar follows fraction instead, where 0.5 gives 50, -1.0 leaves it alone and 1.0 stops at
  // 99. A line is printed only when the percentage changes, so the second 0.5 in a row prints
  // nothing, while going back to 25 does print.
  const std::vector<Case> cases = {
      {job.get(), JobTasks::kLoadAudio, 0, 0, 0.0, "Loading Audio", 0, ""},  // 0 printed already
      {job.get(), JobTasks::kFindNotes, 1, 3, -1.0, "Finding Notes 33% (1 / 3)", 0, ""},
      {job.get(), JobTasks::kPreprocess, 2, 0, 0.5, "Preprocessing", 50, "JOB_PERCENT_DONE=50\n"},
      {job.get(), JobTasks::kPreview, 1, 2, 0.5, "Preview 50% (1 / 2)", 50, ""},  // same percent
      {job.get(), JobTasks::kLeftChannel, 0, 0, 0.25, "Left Channel", 25, "JOB_PERCENT_DONE=25\n"},
      {job.get(), JobTasks::kSaveFile, 3, 3, 1.0, "Saving File 100% (3 / 3)", 99,
       "JOB_PERCENT_DONE=99\n"},
      {job.get(), JobTasks::kCombinedChannels, 0, 0, -1.0, "Combined Channels", 99, ""},
      {other.get(), JobTasks::kRightChannel, 0, 0, 0.1, "", 99, ""},  // not the current job
  };
  for (const Case& c : cases) {
    // The label is remembered before the call so that a row with an empty expected label can
    // assert that the text did not move.
    const QString before = w->status_label_->text();
    const QString out =
        Capture([&] { w->ProgressUpdate(c.job, c.task, c.current, c.max, c.fraction); });
    EXPECT_EQ(w->status_label_->text(), c.label.isEmpty() ? before : c.label)
        << c.label.toStdString();
    EXPECT_EQ(w->progress_bar_->value(), c.bar) << c.label.toStdString();
    EXPECT_EQ(out, c.out) << c.label.toStdString();
  }
  EXPECT_EQ(w->progress_bar_->format(), "Total Progress: 99%");
  // The queue row shows the file's base name, so /music/song.wav appears as "song", followed by
  // the same capped percentage as the bar.
  EXPECT_EQ(job->queue_item_->findChild<QLineEdit*>()->text(), "song: 99%");
  EXPECT_EQ(job->min_available_mb_, 500);
  EXPECT_EQ(job->total_memory_mb_, 8000);

  job->cancelled_ = true;  // a cancelled job's progress is dropped
  const QString out =
      Capture([&] { w->ProgressUpdate(job.get(), JobTasks::kFindNotes, 1, 2, 0.1); });
  EXPECT_TRUE(out.isEmpty());
  EXPECT_EQ(w->progress_bar_->value(), 99);
}

TEST(MainWindowTest, StartedJobLogsTheRunAndAudioReadyWarnsOfLowMemory) {
  WindowFixture f;
  // The tests that look into the log call StartupTasks on the job manager before they open the
  // window.
  f.jm->StartupTasks();
  window_seams::SetMemorySource([](int* available, int* total) {
    if (available)
      *available = 100;
    if (total)
      *total = 4000;
    return true;
  });
  MainWindow* w = f.Open();
  auto job = editor_test::MakeJob();
  // The log line separates its fields with commas, so commas inside the path are written as
  // underscores. Only the logged text changes; the job must keep its real path, or the file could
  // no longer be found.
  job->input_filename_ = QStringLiteral("/music/a,b/c,d.wav");
  job->duration_ = 30.0;
  w->StartedJob(job);
  EXPECT_EQ(job->input_filename_, "/music/a,b/c,d.wav");
  EXPECT_TRUE(LogHas(*f.jm, "Run job: input_filename=/music/a_b/c_d.wav, find_notes=1"));
  EXPECT_TRUE(LogHas(*f.jm, "Job start: RAM_available=100 / 4000 MB"));
  EXPECT_EQ(w->current_job_, job);
  EXPECT_FALSE(w->progress_bar_->isHidden());

  // The estimate is 5 MB for each second of audio, so 30 seconds need 150 MB and the 100 MB
  // reported above fall short. The logged ratio is what is available per second: 100 / 30 = 3.333.
  // The answer is armed first because AudioReady does not return while its box is open.
  auto answer = editor_test::AnswerNextModal("OK");
  w->AudioReady(job);
  ASSERT_TRUE(answer->answered);
  EXPECT_EQ(answer->text, f.jm->messages_.GetMessage(Messages::kLowMemory) +
                              "30 second song, estimated required RAM=150MB, available RAM=100MB");
  EXPECT_TRUE(LogHas(*f.jm, "RAM audio ratio: 3.333 MB/s"));

  // Enough memory, or no figures: no box.
  for (bool figures : {true, false}) {
    // 151 MB is just above the 150 MB needed, which pins the limit from the other side. In the
    // second pass the source returns false and writes nothing, so the window must go by the return
    // value and not by the numbers.
    window_seams::SetMemorySource([figures](int* available, int*) {
      if (figures && available)
        *available = 151;
      return figures;
    });
    ExpectNoModal([&] { w->AudioReady(job); }, figures ? "enough" : "no figures");
  }
}

TEST(MainWindowTest, SpectrogramsSetTheZoomOnce) {
  WindowFixture f;
  MainWindow* w = f.Open();
  w->resize(1200, 800);
  w->show();
  JobSpec spec;
  auto job = Start(w, spec);
  // The job's resolution matches the 8 bins per semitone of the display spectrogram built below.
  // That spectrogram is attached to the job because the window accepts only spectrograms belonging
  // to its current job.
  job->freq_resolution_ = 8;
  editor_test::SpectrogramSpec fine;
  fine.bins_per_semitone = 8;
  job->display_spectrogram_ = std::make_shared<Spectrogram>(editor_test::MakeSpectrogram(fine));

  Spectrogram stranger = editor_test::MakeSpectrogram(editor_test::SpectrogramSpec());
  w->SpectrogramReady(true, true, &stranger);  // not the current job's: ignored
  EXPECT_EQ(w->ui_->channel_combobox->count(), 0);

  w->SpectrogramReady(true, true, &job->spectrogram_);
  EXPECT_EQ(w->ui_->channel_combobox->count(), 1);
  QSlider* time = w->ui_->horizontal_zoom_slider;
  // The expected slider position is computed with the display manager's own conversion, then
  // scaled to the slider's maximum and truncated to an integer. A fixed number would tie the test
  // to one view size.
  const double z = w->display_manager_->ZoomFactorForZoom(2.0, false);
  EXPECT_EQ(time->value(), static_cast<int>(std::trunc(time->maximum() * z)));
  EXPECT_EQ(w->display_manager_->shown_spectrogram_, &job->spectrogram_);

  QSlider* frequency = w->ui_->vertical_zoom_slider;
  // Both sliders are moved away from their initial positions so that the second spectrogram's
  // effect can be seen. The frequency slider is rescaled from 80 to 40, while the time slider
  // stays at 30 because the zoom was already set for this job.
  frequency->setValue(80);
  time->setValue(30);
  w->SpectrogramReady(true, false, job->display_spectrogram_.get());
  EXPECT_EQ(w->ui_->channel_combobox->count(), 1);
  EXPECT_EQ(frequency->value(), 40);
  EXPECT_EQ(time->value(), 30);  // later spectrograms keep the time zoom
  EXPECT_EQ(w->display_manager_->shown_spectrogram_, job->display_spectrogram_.get());
}

TEST(MainWindowTest, FinishedAndCancelledJobs) {
  WindowFixture f;
  f.jm->StartupTasks();
  MainWindow* w = f.Open();
  auto job = Start(w);
  // The reported time is the difference of the two stamps: 3512.345 - 1000 = 2512.345 ms, shown as
  // 2.5123 s. The total of -1 is printed unchanged.
  job->start_ms_ = 1000.0;
  job->end_ms_ = 3512.345;
  job->min_available_mb_ = 700;
  job->total_memory_mb_ = -1;
  // A QPointer turns null if the row is deleted, so the lookup in the layout below can't be given
  // a dangling pointer. It yields -1 whether the row was deleted or merely taken out.
  QPointer<FileQueueItem> row = job->queue_item_;
  const QString out = Capture([&] { w->FinishedJob(); });
  EXPECT_EQ(out, "min_available_mb=700\ntotal_memory_mb=-1\nFinished in 2.5123 s\n");
  EXPECT_EQ(w->status_label_->text(), "Finished in 2.5123 s");
  EXPECT_TRUE(w->progress_bar_->isHidden());
  EXPECT_EQ(job->queue_item_, nullptr);
  EXPECT_EQ(w->ui_->file_queue_layout->indexOf(row), -1);
  EXPECT_TRUE(w->ui_->action_Save_As->isEnabled());
  EXPECT_TRUE(w->ui_->action_Close_file->isVisible());
  EXPECT_FALSE(job->locked_);

  // While another job waits, the finished one is locked and the file actions stay off.
  auto second = Start(w);
  auto waiting = editor_test::MakeJob();
  // The job is put straight into the queue without being started, so the second job stays current
  // while this one waits. That is the condition under which FinishedJob locks a job.
  f.jm->queue_.push_back(waiting);
  Capture([&] { w->FinishedJob(); });
  EXPECT_TRUE(second->locked_);
  EXPECT_FALSE(w->ui_->action_Save_As->isEnabled());

  // A waiting job's cancellation leaves its row; the current job's closes it.
  auto* waiting_row = new FileQueueItem("/music/next.wav");
  w->ui_->file_queue_layout->addWidget(waiting_row);
  waiting->queue_item_ = waiting_row;
  w->CancelledJob(waiting.get());
  EXPECT_EQ(waiting->queue_item_, waiting_row);
  EXPECT_EQ(w->current_job_, second);
  // Nothing is waiting any more when the current job is cancelled, so the window ends up with no
  // job, its plain title and a hidden progress bar.
  f.jm->queue_.clear();
  w->CancelledJob(second.get());
  EXPECT_EQ(w->current_job_, nullptr);
  EXPECT_TRUE(w->progress_bar_->isHidden());
  EXPECT_EQ(w->windowTitle(), Constants::program_name);
  EXPECT_TRUE(LogHas(*f.jm, "Cancelled job"));
  EXPECT_TRUE(LogHas(*f.jm, "Closing the current file"));

  // Finishing after the close only logs.
  const QString late = Capture([&] { w->FinishedJob(); });
  EXPECT_TRUE(late.isEmpty());
  EXPECT_FALSE(w->ui_->action_Save_As->isEnabled());
}

TEST(MainWindowTest, LateSignalsOfAReleasedJobChangeNothing) {
  WindowFixture f;
  MainWindow* w = f.Open();
  auto job = Start(w);
  // The raw addresses are taken while the job still exists. CancelledJob then makes the window
  // drop its reference, which leaves the test's own as the last one to release.
  TranscriptionJob* raw = job.get();
  const Spectrogram* spectrogram = &job->spectrogram_;
  job->Cancel();
  w->CancelledJob(raw);
  ASSERT_EQ(w->current_job_, nullptr);
  job.reset();  // released: every pointer below dangles
  // These calls stand for signals that were queued before the job went away. The handlers may
  // compare the addresses with the current job but must not read through them. With no current job
  // nothing matches, and each handler has to return before it touches a widget. FinishedJob takes
  // no argument, so it relies on current_job_ being null.
  const QString out = Capture([&] {
    w->ProgressUpdate(raw, JobTasks::kFindNotes, 1, 2, 0.5);
    w->SpectrogramReady(true, true, spectrogram);
    w->NotesReady(raw);
    w->SheetMusicReady(true, raw);
    w->CancelledJob(raw);
    w->FinishedJob();
  });
  EXPECT_TRUE(out.isEmpty());
  EXPECT_TRUE(w->status_label_->text().isEmpty());
  EXPECT_EQ(w->ui_->channel_combobox->count(), 0);
  EXPECT_EQ(w->viewer_, nullptr);
  EXPECT_EQ(w->windowTitle(), Constants::program_name);
}

TEST(MainWindowTest, SheetMusicOpensTheProgramOrTheViewer) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString xml = dir.filePath("score.musicxml");
  {
    QFile file(xml);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<score-partwise/>");
  }
  const QString program = dir.filePath("notation");
  const QString plain = dir.filePath("plain");
  // Both files get the same content and differ only in the execute permission set afterwards. That
  // makes the permission alone decide between the first and third case.
  for (const QString& path : {program, plain}) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n");
  }
  QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

  struct Case {
    QString external;
    bool program_started;
  };
  // Only an absolute path to an executable file is launched; otherwise the internal viewer opens,
  // even though the preference asks for an external one. The last entry has the same name as the
  // working program but lacks its folder.
  const std::vector<Case> cases = {
      {program, true},      // an executable file
      {dir.path(), false},  // a folder
      {plain, false},       // not executable
      {"notation", false},  // a relative name
  };
  for (const Case& c : cases) {
    WindowFixture f;
    f.jm->preferences_.use_internal_viewer = false;
    f.jm->preferences_.external_viewer_path = c.external;
    QStringList started;
    // The program and its arguments are gathered in one list, so a single comparison checks both
    // and also shows that it was started exactly once. Returning true reports a successful start.
    window_seams::SetProgramStarter([&](const QString& p, const QStringList& args) {
      started << p << args;
      return true;
    });
    int viewers = 0;
    window_seams::SetViewerFactory([&](QWidget* parent, const Messages& m, const QString& x,
                                       const QString& folder, bool busy) {
      ++viewers;
      EXPECT_EQ(x, xml);
      return new Viewer(parent, m, x, folder, busy);
    });
    MainWindow* w = f.Open();
    auto job = Start(w);
    job->finished_ = true;
    job->musicxml_filename_ = xml;
    w->SheetMusicReady(true, job.get());
    if (c.program_started) {
      EXPECT_EQ(started, QStringList({program, xml}));
      EXPECT_EQ(viewers, 0);
    } else {
      EXPECT_TRUE(started.isEmpty()) << c.external.toStdString();
      EXPECT_EQ(viewers, 1) << c.external.toStdString();
      EXPECT_NE(w->viewer_, nullptr);
    }
  }
}

TEST(MainWindowTest, ViewerLifeAndTheUnsavedFlag) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  WindowFixture f;
  f.jm->StartupTasks();
  // A viewer may be deleted once it closes, so the test holds guarded pointers that become null
  // instead of dangling.
  std::vector<QPointer<Viewer>> opened;
  window_seams::SetViewerFactory(
      [&](QWidget* parent, const Messages& m, const QString& x, const QString& folder, bool busy) {
        auto* v = new Viewer(parent, m, x, folder, busy);
        opened.emplace_back(v);
        return v;
      });
  MainWindow* w = f.Open();
  auto job = Start(w);
  job->musicxml_filename_ = dir.filePath("missing.musicxml");

  // Unfinished or finished, without opening: the flag stays as it was.
  for (bool finished : {false, true}) {
    job->finished_ = finished;
    for (bool unsaved : {false, true}) {
      // The flag is set to both values in turn, because testing one alone would miss a handler
      // that always sets or always clears it.
      job->SetHasUnsavedChanges(unsaved);
      w->SheetMusicReady(false, job.get());
      EXPECT_EQ(job->has_unsaved_changes_, unsaved) << finished;
    }
  }
  // A missing file is only logged.
  job->finished_ = true;
  w->SheetMusicReady(true, job.get());
  EXPECT_TRUE(opened.empty());
  EXPECT_TRUE(LogHas(*f.jm, "Error: sheet music file not found"));

  // Now that the file exists, the same call opens a viewer. It is made twice to get two viewers
  // side by side, of which the window tracks the newer one.
  QFile file(job->musicxml_filename_);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("<score-partwise/>");
  file.close();
  w->SheetMusicReady(true, job.get());
  w->SheetMusicReady(true, job.get());
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(w->viewer_, opened[1].data());
  // The older viewer announcing its close changes nothing.
  f.jm->preferences_.viewer_geometry = "kept";
  ASSERT_FALSE(opened[0].isNull());
  // The signal carries the viewer that sent it, which lets the window tell an older viewer from
  // the tracked one. If the sender were ignored, viewer_ would be cleared while the newer viewer
  // is still open, and the stored geometry would be replaced.
  emit opened[0]->Closing(opened[0].data());
  EXPECT_EQ(w->viewer_, opened[1].data());
  EXPECT_EQ(f.jm->preferences_.viewer_geometry, "kept");
  // Closing the tracked viewer clears viewer_ and stores its geometry, which overwrites the "kept"
  // marker.
  opened[1]->close();
  EXPECT_EQ(w->viewer_, nullptr);
  EXPECT_NE(f.jm->preferences_.viewer_geometry, "kept");
}

TEST(MainWindowTest, MessagesShowPlainText) {
  WindowFixture f;
  MainWindow* w = f.Open();
  Qt::TextFormat format = Qt::AutoText;
  QString text;
  // Message blocks in the box's own event loop, so a timer running inside that loop has to inspect
  // the box. It copies the format and text first and then accepts the box, without which the test
  // would hang.
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      format = box->textFormat();
      text = box->text();
      box->accept();
    }
  });
  poll.start();
  // The tags must reach the user as typed and not be rendered as bold. Since format starts as
  // AutoText, the check also fails if no box was ever seen.
  w->Message(Messages::kGenericMessage, "<b>x</b>");
  EXPECT_EQ(format, Qt::PlainText);
  EXPECT_EQ(text, f.jm->messages_.GetMessage(Messages::kGenericMessage) + "<b>x</b>");
}

TEST(MainWindowTest, ClosingEndsPlaybackAndTheLog) {
  WindowFixture f;
  f.jm->StartupTasks();
  MainWindow* w = f.Open();
  auto job = Start(w);
  // The slots run in whichever thread emits the signal, hence the atomic flags. A direct
  // connection is needed because a queued one would wait for an event loop, and the window may be
  // gone before the call is delivered.
  std::atomic<bool> playback_ended{false};
  QObject::connect(
      &w->playback_thread_, &QThread::finished, &w->playback_thread_,
      [&] { playback_ended = true; }, Qt::DirectConnection);
  std::atomic<bool> closed_playback{false};
  QObject::connect(
      w->playback_manager_.get(), &QObject::destroyed, w->playback_manager_.get(),
      [&] { closed_playback = true; }, Qt::DirectConnection);
  QSignalSpy close_spy(w, &MainWindow::ClosePlayback);
  w->show();
  w->close();
  // Destroying the window must end the playback thread and delete the playback manager before it
  // returns, since the flags are read right after it. The job outlives the window through the
  // test's own reference.
  f.window.reset();
  EXPECT_GE(close_spy.count(), 1);
  EXPECT_TRUE(playback_ended);
  EXPECT_TRUE(closed_playback);
  EXPECT_TRUE(job->cancelled_);  // the job manager stopped the current job
  const QStringList lines = LogLines(*f.jm);
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_TRUE(lines.last().endsWith(": Exiting")) << lines.last().toStdString();
  // A step logged after the exit line must be dropped, so the line count stays the same.
  f.jm->LogStep("after the end");
  EXPECT_EQ(LogLines(*f.jm).size(), lines.size());  // the log is closed
}

// After a job's start, its spectrogram and notes: the window as a person sees it.
TEST(MainWindowTest, Screenshot) {
  WindowFixture f;
  MainWindow* w = f.Open();
  w->resize(1400, 900);
  w->show();
  JobSpec spec;
  // The amplitude changes from bin to bin, so the plot covers a wide range of the colour map. The
  // check for at least 20 different map colours below depends on this.
  spec.spectrogram.amplitude = editor_test::RampByBin;
  spec.beats.bars = 2;
  spec.notes = {{20, 1.5, 2.0}, {40, 2.5, 3.0}, {60, 3.5, 4.0}};
  auto job = Start(w, spec);
  w->SpectrogramReady(true, true, &job->spectrogram_);
  w->NotesReady(job.get());
  QCoreApplication::processEvents();
  const QImage image = editor_test::SaveGrab(w, "main_window");

  const QRect side(w->ui_->side_panel->mapTo(w, QPoint(0, 0)), w->ui_->side_panel->size());
  EXPECT_GT(editor_test::ShareNear(image, side, QColor(53, 53, 53), 2), 0.5);

  PlotsGraphicsView* plots = w->display_manager_->plots_view_;
  const QPoint origin = plots->mapTo(w, QPoint(0, 0));
  const QRect plots_rect(origin, plots->size());
  const std::vector<ColorMap>& maps = w->display_manager_->GetColorMaps();
  const std::vector<std::uint32_t>& table = maps[0].table_;
  // Distinct colours in the plot area are counted only if they match a table entry exactly, so
  // axes, notes and other blended pixels add nothing unless they happen to equal one.
  int entries = 0;
  for (QRgb c : editor_test::DistinctColors(image, plots_rect))
    entries += std::find(table.begin(), table.end(), c) != table.end();
  EXPECT_GE(entries, 20);

  internal::PlotsManager& p = w->display_manager_->plots_manager_;
  for (const auto& entry : job->notes_) {
    const InteractiveNote& note = entry.second;
    // The note's start and key are mapped from scene to view and then to window coordinates,
    // because the image shows the whole window. The sampled area is 8 by 6 pixels around that
    // point, and 30% near white is enough, leaving room for the head's outline and smoothed edges.
    const QPoint head =
        plots->mapFromScene(QPointF(p.SceneX(note.start_), p.SceneY(note.key_))) + origin;
    EXPECT_GT(editor_test::ShareNear(image, QRect(head - QPoint(4, 3), QSize(8, 6)), Qt::white, 40),
              0.3)
        << "key " << note.key_;
  }
}

}  // namespace
