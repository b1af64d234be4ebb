/*
 * Drives the real main window's side panel through its widgets and signals and checks what follows
 * in the job, the preferences and the views. A test builds a PanelFixture, usually loads a job
 * from a JobSpec, moves a control and then reads back labels, notes and stored settings.
 * ScoredNotes() supplies the notes and candidates that the threshold tests count on, so their
 * expected values depend on its scores. Dialogs are answered by a helper that must be armed before
 * the action that opens them, and a job's unsaved mark is cleared before its file is closed. The
 * last tests cover the sheet music command and rendered pictures of the panel.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTabWidget>
#include <QTemporaryDir>
#include <functional>

#include "ImageChecks.h"
#include "ModalAnswer.h"
#include "PanelTestSupport.h"
#include "editor/DisplayManager.h"
#include "editor/SideGraphicsView.h"
#include "ui_MainWindow.h"

namespace {

using editor_test::AnswerNextModal;
using editor_test::JobSpec;

// Notes scoring 0.3, 0.6 and 0.9 and candidates at 0.4 and 0.7, each on a key of its own.
JobSpec ScoredNotes() {
  JobSpec spec;
  // Each row is key, start, end and score. The last candidate's start, 3.52, is deliberately not
  // an edit time, which the snapping check below relies on.
  spec.notes = {{40, 1.5, 1.7, 0.3}, {41, 2.0, 2.2, 0.6}, {42, 2.5, 2.7, 0.9}};
  spec.candidates = {{43, 3.0, 3.2, 0.4}, {44, 3.52, 3.7, 0.7}};
  return spec;
}

// (key, score) of every note in map order.
std::vector<std::pair<int, double>> Notes(const TranscriptionJob& job) {
  // The map is keyed by start time and key, so the result is ordered by start. With ScoredNotes()
  // that is also the order of the keys.
  std::vector<std::pair<int, double>> notes;
  for (const auto& entry : job.notes_)
    notes.emplace_back(entry.second.key_, entry.second.score_);
  return notes;
}

using Scores = std::vector<std::pair<int, double>>;

TEST(NoteThresholdTest, SliderTable) {
  struct Case {
    int value;
    Scores notes;
  };
  // The level is 1 - value / 100, so a higher slider keeps more. At 40 the level is 0.6: the note
  // at 0.3 goes, the candidate at 0.7 becomes a note and the one at 0.4 doesn't. At 100 the level
  // is 0 and all five count; at 0 it is 1 and none does.
  const std::vector<Case> cases = {
      {40, {{41, 0.6}, {42, 0.9}, {44, 0.7}}},  // level 0.6: the note at it stays
      {100, {{40, 0.3}, {41, 0.6}, {42, 0.9}, {43, 0.4}, {44, 0.7}}},
      {0, {}},
  };
  for (const Case& c : cases) {
    // A fresh window per case, so that no thresholds or notes carry over from the one before.
    PanelFixture f;
    auto job = f.Load(ScoredNotes());
    // Cleared so that the star checked below can only come from the slider.
    job->SetHasUnsavedChanges(false);
    f.w->ui_->note_threshold_slider->setValue(c.value);
    EXPECT_EQ(Notes(*job), c.notes) << c.value;
    EXPECT_EQ(f.w->ui_->note_count_label->text(), QString("x%1").arg(c.notes.size()));
    EXPECT_EQ(f.w->ui_->note_threshold_label->text(), QString("Level=%1").arg(c.value));
    EXPECT_TRUE(f.w->windowTitle().endsWith("*")) << c.value;
    // 89 entries: index 0 belongs to "All" and key k has index k + 1. Moving the slider under
    // "All" sets every one of them.
    EXPECT_EQ(f.w->note_thresholds_, std::vector<int>(89, c.value));
  }
  // The candidate is added at the edit time nearest its start.
  PanelFixture f;
  auto job = f.Load(ScoredNotes());
  f.w->ui_->note_threshold_slider->setValue(40);
  double snapped = 0.0;
  ASSERT_TRUE(DisplayManager::NearestEditTime(job->edit_times_, 3.52, &snapped));
  // Guards the check that follows: if 3.52 were itself an edit time, finding the note there would
  // say nothing about snapping.
  ASSERT_NE(snapped, 3.52);
  EXPECT_EQ(job->notes_.count({snapped, 44}), 1u);
}

// A note added or removed by a right click is counted at once, as the threshold's are.
TEST(NoteThresholdTest, ToggledNotesAreCounted) {
  PanelFixture f;
  auto job = f.Load(ScoredNotes());
  EXPECT_EQ(f.w->ui_->note_count_label->text(), "x3");
  ASSERT_FALSE(job->edit_times_.empty());
  // Taken from the job's own edit times, so the note lies exactly on one, and key 60 has no note
  // yet.
  const double time = job->edit_times_.front();
  auto& plots = f.w->display_manager_->plots_manager_;
  // Returns true when the note was added and false when it was removed, so the false expected
  // below is not a failure.
  ASSERT_TRUE(plots.TryToggleNote(time, 60));
  EXPECT_EQ(f.w->ui_->note_count_label->text(), "x4");
  EXPECT_TRUE(f.w->windowTitle().endsWith("*"));
  EXPECT_FALSE(plots.TryToggleNote(time, 60));  // the same place again removes it
  EXPECT_EQ(f.w->ui_->note_count_label->text(), "x3");
}

TEST(NoteThresholdTest, OneKeyAtATimeThenAllWarnsAndResetRestoresFifty) {
  PanelFixture f;
  auto job = f.Load(ScoredNotes());
  Ui_MainWindow* ui = f.w->ui_;
  QComboBox* box = ui->note_threshold_combobox;
  QSlider* slider = ui->note_threshold_slider;
  // Keys count from A0 = 0, which makes C4 key 39 and C#4 key 40.
  box->setCurrentText("C#4");                 // key 40
  EXPECT_FALSE(f.w->thresholds_customised_);  // its entry equals the slider
  // The level becomes 1 for key 40 alone, so its note at 0.3 goes. The candidate at 0.7 on key 44
  // is not added, although its own level of 0.5 would admit it, because the other keys are not
  // evaluated.
  slider->setValue(0);
  EXPECT_EQ(Notes(*job), (Scores{{41, 0.6}, {42, 0.9}}));  // only key 40's note went
  EXPECT_EQ(f.w->note_thresholds_[41], 0);
  EXPECT_EQ(f.w->note_thresholds_[0], 50);

  box->setCurrentIndex(0);  // "All" shows its own 50 and applies nothing
  // Selecting an entry moves the slider without running its handler: the value is 50 again while
  // the label still reads "Level=0" and the notes are as before.
  EXPECT_EQ(slider->value(), 50);
  EXPECT_EQ(ui->note_threshold_label->text(), "Level=0");
  const QString warning = f.jm->messages_.GetMessage(Messages::kChangeAllNotesWarning);
  EXPECT_NE(f.w->status_label_->text(), warning);  // no key's value was loaded yet
  box->setCurrentText("C#4");
  // Loading key 40's stored 0 moves the slider away from 50. That difference marks the thresholds
  // as customised, and from then on returning to "All" shows the warning.
  EXPECT_EQ(slider->value(), 0);
  EXPECT_TRUE(f.w->thresholds_customised_);
  box->setCurrentIndex(0);
  EXPECT_EQ(f.w->status_label_->text(), warning);
  EXPECT_EQ(Notes(*job), (Scores{{41, 0.6}, {42, 0.9}}));

  // The reset sets all entries back to 50 and, unlike the choice of "All", applies them: the
  // candidate at 0.7 now passes level 0.5 and is added. Key 40's note at 0.3 stays out.
  ui->reset_notes_button->click();
  EXPECT_EQ(f.w->note_thresholds_, std::vector<int>(89, 50));
  EXPECT_EQ(box->currentIndex(), 0);
  EXPECT_EQ(slider->value(), 50);
  EXPECT_TRUE(f.w->status_label_->text().isEmpty());
  EXPECT_EQ(Notes(*job), (Scores{{41, 0.6}, {42, 0.9}, {44, 0.7}}));  // level 0.5, every key

  // Selects the key that was clicked, as if it had been chosen in the box.
  emit f.w->display_manager_->KeyboardRightClick(39);
  EXPECT_EQ(box->currentText(), "C4");
  job->SetHasUnsavedChanges(false);  // closes without the unsaved-changes question
  f.w->CloseFile();
  emit f.w->display_manager_->KeyboardRightClick(50);
  // The box stood at C4 before the file was closed, so index 0 also shows that closing put it back
  // to "All".
  EXPECT_EQ(box->currentIndex(), 0);  // disabled: nothing
}

TEST(NoteThresholdTest, BeforeEditingIsAllowedOnlyTheLabelChanges) {
  PanelFixture f;
  // An unfinished job may not be edited yet, so the slider must leave the notes, the stored
  // thresholds and the unsaved mark alone.
  auto job = f.Load(ScoredNotes(), /*finish=*/false);
  f.w->ui_->note_threshold_slider->setValue(0);
  EXPECT_EQ(f.w->ui_->note_threshold_label->text(), "Level=0");
  EXPECT_EQ(job->notes_.size(), 3u);
  EXPECT_EQ(f.w->note_thresholds_, std::vector<int>(89, 50));
  EXPECT_FALSE(job->has_unsaved_changes_);
}

TEST(CandidatesTest, TheStatusShowsTheLastShownScore) {
  PanelFixture f;
  f.Load(ScoredNotes());
  struct Case {
    int value;
    const char* text;
  };
  // The slider sets a share of the two candidates, best first: 50 shows one, so the last shown
  // score is 0.7, and 100 shows both, so it is 0.4. At -1 none is shown and the text falls back to
  // 0.
  for (const Case& c :
       {Case{50, "Threshold=0.7"}, Case{100, "Threshold=0.4"}, Case{-1, "Threshold=0"}}) {
    f.w->ui_->candidates_slider->setValue(c.value);
    EXPECT_EQ(f.w->status_label_->text(), c.text) << c.value;
    EXPECT_EQ(f.jm->preferences_.candidates_threshold, c.value);
  }
}

TEST(ReadOutsTest, CoordinatesTable) {
  PanelFixture f;
  Ui_MainWindow* ui = f.w->ui_;
  struct Case {
    double frequency;
    double time;
    int key;
    bool time_only;
    bool frequency_only;
    const char* note;
    const char* hz;
    const char* seconds;
  };
  // The order of the rows matters: the one with frequency 0 expects the 4186 Hz left by the row
  // before it. Whole numbers are padded to four characters, hence the space in " 440 Hz".
  const std::vector<Case> cases = {
      {27.5, 12.345, 0, false, false, "A0", "27.5 Hz", "12.345 s"},
      {440.04, 1.0, 48, false, false, "A4", " 440 Hz", "1.000 s"},
      {4186.0, 2.5, 87, false, false, "C8", "4186 Hz", "2.500 s"},
      {0.0, 3.0, 10, false, false, "G1", "4186 Hz", "3.000 s"},  // no frequency: kept
      {440.0, 4.0, 48, true, false, "", "", "4.000 s"},
      {440.0, 5.0, 48, false, true, "A4", " 440 Hz", ""},
  };
  for (const Case& c : cases) {
    // The signal is emitted directly, without a mouse or a loaded job; the third argument is the
    // amplitude.
    emit f.w->display_manager_->DisplayCoords(c.frequency, c.time, 7.0, c.key, c.time_only,
                                              c.frequency_only);
    EXPECT_EQ(ui->note_name_label->text(), c.note) << c.frequency;
    EXPECT_EQ(ui->frequency_label->text(), c.hz) << c.frequency;
    EXPECT_EQ(ui->time_label->text(), c.seconds) << c.frequency;
  }
  EXPECT_TRUE(f.w->status_label_->text().isEmpty());  // no job: no amplitude

  auto job = f.Load({}, /*finish=*/false);
  job->channel_spectrograms_.push_back(job->spectrogram_);
  // A marker text, which tells a label that was left alone from one that was cleared.
  f.w->status_label_->setText("kept");
  emit f.w->display_manager_->DisplayCoords(440.0, 1.0, 12.6, 48, false, false);
  EXPECT_EQ(f.w->status_label_->text(), "kept");  // not finished
  job->finished_ = true;
  emit f.w->display_manager_->DisplayCoords(440.0, 1.0, 12.6, 48, false, false);
  // The amplitude is shown as a whole number, 12.6 as 13. When only the time applies there is none
  // to show, and the text is cleared.
  EXPECT_EQ(f.w->status_label_->text(), "Amplitude = 13");
  emit f.w->display_manager_->DisplayCoords(440.0, 1.0, 12.6, 48, true, false);
  EXPECT_TRUE(f.w->status_label_->text().isEmpty());
}

TEST(DisplayTest, TogglesStoreTheirPreferencesAndANewWindowRestoresThem) {
  PanelFixture f;
  Ui_MainWindow* ui = f.w->ui_;
  Preferences& prefs = f.jm->preferences_;
  // Reads and sets one switch. The functions take the window's Ui as an argument instead of
  // keeping it, so that the same table works on the second window after the first is gone.
  struct Toggle {
    std::function<bool(Ui_MainWindow*)> checked;
    std::function<void(Ui_MainWindow*, bool)> set;
    bool Preferences::*preference;
  };
  // Check boxes, group boxes and the View menu's actions alike.
  const auto toggle = [](auto member, bool Preferences::*preference) {
    // The member pointer is captured by value and its type left open: QCheckBox, QGroupBox and
    // QAction are different types that share isChecked() and setChecked().
    return Toggle{[member](Ui_MainWindow* u) { return (u->*member)->isChecked(); },
                  [member](Ui_MainWindow* u, bool on) { (u->*member)->setChecked(on); },
                  preference};
  };
  const std::vector<Toggle> toggles = {
      toggle(&Ui_MainWindow::spectrogram_groupbox, &Preferences::show_spectrogram),
      toggle(&Ui_MainWindow::note_lines_checkbox, &Preferences::show_note_lines),
      toggle(&Ui_MainWindow::measure_lines_checkbox, &Preferences::show_measure_lines),
      toggle(&Ui_MainWindow::show_notes_checkbox, &Preferences::show_notes),
      toggle(&Ui_MainWindow::suggested_notes_groupbox, &Preferences::show_candidates),
      toggle(&Ui_MainWindow::mouse_harmonic_lines_checkbox, &Preferences::mouse_harmonic_lines),
      toggle(&Ui_MainWindow::timeline_checkbox, &Preferences::show_timeline),
      toggle(&Ui_MainWindow::keyboard_checkbox, &Preferences::show_keyboard),
      toggle(&Ui_MainWindow::time_vertical_checkbox, &Preferences::time_vertical),
  };
  for (const Toggle& t : toggles) {
    // Each switch is flipped from its present state, so the test doesn't depend on the defaults,
    // and a new window that merely showed those would fail.
    const bool now = t.checked(ui);
    t.set(ui, !now);
    EXPECT_EQ(prefs.*t.preference, !now);
  }
  ui->spectrogram_opacity_slider->setValue(40);
  EXPECT_EQ(prefs.spectrogram_opacity, 40);
  ui->candidates_slider->setValue(70);
  ui->playback_region_combobox->setCurrentIndex(2);
  ui->volumeSlider->setValue(10);
  ui->note_volume_slider->setValue(90);

  // Read after all changes, so that the comparison is with the final state of the first window.
  std::vector<bool> states;
  for (const Toggle& t : toggles)
    states.push_back(t.checked(ui));
  // The first window is destroyed before the second opens, and ui is not to be used from here on.
  // The preferences belong to the job manager, which stays.
  f.window.reset();
  MainWindow* again = f.Open();
  for (size_t i = 0; i < toggles.size(); ++i)
    EXPECT_EQ(toggles[i].checked(again->ui_), states[i]) << i;
  EXPECT_EQ(again->ui_->spectrogram_opacity_slider->value(), 40);
  EXPECT_EQ(again->ui_->candidates_slider->value(), 70);
  EXPECT_EQ(again->ui_->playback_region_combobox->currentIndex(), 2);
  EXPECT_EQ(again->ui_->volumeSlider->value(), 10);
  EXPECT_EQ(again->ui_->note_volume_slider->value(), 90);
  // The views follow the restored switches.
  DisplayManager* dm = again->display_manager_.get();
  // Checked apart from the widgets, since a box could be ticked without its view having been told.
  EXPECT_EQ(dm->time_vertical_, prefs.time_vertical);
  EXPECT_EQ(dm->keyboard_visible_, prefs.show_keyboard);
  EXPECT_EQ(dm->plots_manager_.visible_[display::kNotes], prefs.show_notes);
  EXPECT_EQ(dm->plots_manager_.visible_[display::kSpectrogram], prefs.show_spectrogram);
}

TEST(DisplayTest, OrientationZoomColourMapModesAndThePanel) {
  PanelFixture f;
  auto job = f.Load();
  Ui_MainWindow* ui = f.w->ui_;
  DisplayManager* dm = f.w->display_manager_.get();

  ui->horizontal_zoom_slider->setValue(120);
  ui->vertical_zoom_slider->setValue(30);
  // The zoom is the slider's value divided by 200: 120 gives 0.6 and 30 gives 0.15.
  EXPECT_DOUBLE_EQ(dm->time_zoom_, 0.6);
  EXPECT_DOUBLE_EQ(dm->frequency_zoom_, 0.15);
  ui->time_vertical_checkbox->setChecked(true);
  EXPECT_TRUE(dm->time_vertical_);
  // With time now vertical, the sliders trade values: the vertical one has the 120 that belongs to
  // time.
  EXPECT_EQ(ui->horizontal_zoom_slider->value(), 30);
  EXPECT_EQ(ui->vertical_zoom_slider->value(), 120);
  EXPECT_DOUBLE_EQ(dm->time_zoom_, 0.6);  // each zoom stayed with its axis
  EXPECT_DOUBLE_EQ(dm->frequency_zoom_, 0.15);
  ui->time_vertical_checkbox->setChecked(false);

  ui->spectrogram_opacity_slider->setValue(50);
  EXPECT_DOUBLE_EQ(dm->plots_manager_.opacities_[display::kSpectrogram], 0.5);

  // The colour map: stored once a spectrogram shows in it; a finer display one stays shown.
  Preferences& prefs = f.jm->preferences_;
  ui->color_map_comboBox->setCurrentIndex(1);
  EXPECT_EQ(prefs.color_map_idx, 1);
  // A copy with an address of its own, so that the pointer comparison below tells which of the two
  // spectrograms is shown.
  auto display = std::make_shared<Spectrogram>(job->spectrogram_);
  job->display_spectrogram_ = display;
  ui->color_map_comboBox->setCurrentIndex(0);
  EXPECT_EQ(dm->shown_spectrogram_, display.get());
  EXPECT_EQ(prefs.color_map_idx, 0);
  // Without this, closing would bring up the unsaved-changes question, and nothing here would
  // answer it.
  job->SetHasUnsavedChanges(false);
  f.w->CloseFile();
  ui->color_map_comboBox->setCurrentIndex(1);
  EXPECT_EQ(prefs.color_map_idx, 0);  // nothing shown: not stored

  // Modes: tab 1 and "2" refresh the beat panel; "1" and "h".
  job = f.Load(JobSpec());
  // Points into the job's own vector, so it holds only as long as beats_ is not resized.
  dm->plots_manager_.selected_beat_ = &job->beats_[0];
  // Hidden on purpose: if the panel is visible after the shortcut, the change of mode must have
  // refreshed it.
  ui->beat_groupbox->hide();
  f.Shortcut("2");
  EXPECT_EQ(ui->editor_tabs->currentIndex(), 1);
  EXPECT_EQ(dm->mode_, display::kMeasureMode);
  EXPECT_TRUE(ui->beat_groupbox->isVisible());
  ui->measure_lines_checkbox->setChecked(false);
  f.Shortcut("1");
  EXPECT_EQ(dm->mode_, display::kNoteMode);
  // The beat lines follow the unticked measure lines box once note mode is back.
  EXPECT_FALSE(dm->plots_manager_.visible_[display::kBeats]);
  const bool harmonics = ui->mouse_harmonic_lines_checkbox->isChecked();
  f.Shortcut("H");
  EXPECT_NE(ui->mouse_harmonic_lines_checkbox->isChecked(), harmonics);
  EXPECT_EQ(prefs.mouse_harmonic_lines, !harmonics);

  ui->action_Settings_panel->trigger();
  EXPECT_FALSE(ui->side_panel->isVisible());
  ui->action_Settings_panel->trigger();
  EXPECT_TRUE(ui->side_panel->isVisible());
}

TEST(PanelMessagesTest, HelpTextsAndContribute) {
  PanelFixture f;
  struct Help {
    QAction* action;
    Messages::Message message;
  };
  for (const Help& h : {Help{f.w->ui_->actionKeyboard_shortcuts, Messages::kKeyboardShortcuts},
                        Help{f.w->ui_->actionNew_in_this_version, Messages::kNewInVersion}}) {
    // Armed before the trigger, because the message box blocks until it is answered. The returned
    // object says whether a box came and what it said.
    auto answer = AnswerNextModal("OK");
    h.action->trigger();
    EXPECT_TRUE(answer->answered);
    EXPECT_EQ(answer->text, f.jm->messages_.GetMessage(h.message));
  }

  auto job = f.Load();
  QSignalSpy contribute(f.w, &MainWindow::ContributeJobUpload);
  // The refusal comes first, so the count of 0 proves that asking alone uploads nothing; the
  // signal may go out only after Yes.
  auto no = AnswerNextModal("No");
  f.w->ui_->contribute_button->click();
  ASSERT_TRUE(no->answered);
  EXPECT_EQ(no->title, f.jm->messages_.GetLabel(Messages::kCommunityContribution));
  EXPECT_EQ(no->text, f.jm->messages_.GetMessage(Messages::kContributePrompt));
  EXPECT_EQ(contribute.count(), 0);
  auto yes = AnswerNextModal("Yes");
  f.w->ui_->contribute_button->click();
  ASSERT_TRUE(yes->answered);
  ASSERT_EQ(contribute.count(), 1);
  // The first argument of the first emission: the signal must carry this very job and not a copy.
  EXPECT_EQ(contribute[0][0].value<std::shared_ptr<TranscriptionJob>>(), job);
}

}  // namespace

namespace {

// The command writes the job's own MusicXML file; a job from a data file gets a copy in the
// run's temporary folder, which leaves it unsaved. Either opens in the notation program.
TEST(SheetMusicCommandTest, WritesTheJobsFileOrATemporaryCopyAndOpensIt) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  struct Case {
    const char* what;
    QString input;
    QString musicxml;
    bool starred_after;
  };
  // The empty MusicXML name makes the second row fall back to the temporary folder. The input
  // paths need not exist; only their base name "song" is used.
  const std::vector<Case> cases = {
      {"own file", "/music/song.wav", dir.filePath("song.xml"), false},
      {"data file", "/music/song.icdt", QString(), true},
  };
  for (const Case& c : cases) {
    PanelFixture f;
    QStringList opened;
    // Stands in for starting a program: it records the command and reports success, so no viewer
    // is launched.
    window_seams::SetProgramStarter([&](const QString& program, const QStringList& arguments) {
      opened << program << arguments;
      return true;
    });
    f.jm->preferences_.use_internal_viewer = false;
    f.jm->preferences_.external_viewer_path = "/bin/true";
    f.w->ui_->action_Sheet_Music->trigger();  // no job: nothing
    EXPECT_TRUE(opened.isEmpty());

    JobSpec spec = ScoredNotes();
    spec.beats.bars = 4;
    auto job = f.Load(spec);
    job->input_filename_ = c.input;
    job->musicxml_filename_ = c.musicxml;
    job->SetHasUnsavedChanges(true);
    // trigger() does nothing on a disabled action, so this tells a wrong state of the menu from a
    // command that wrote nothing.
    ASSERT_TRUE(f.w->ui_->action_Sheet_Music->isEnabled());
    f.w->ui_->action_Sheet_Music->trigger();
    // A job with no file of its own is written under the temporary folder, named after the base
    // name of its input.
    const QString expected =
        c.musicxml.isEmpty() ? QDir(f.jm->temp_dir_.path()).filePath("song.xml") : c.musicxml;
    ASSERT_EQ(opened, QStringList({"/bin/true", expected})) << c.what;
    QFile written(expected);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << c.what;
    EXPECT_TRUE(written.readAll().contains("<score-partwise")) << c.what;
    // The data file's job must not take over the temporary path as its own; its name stays empty
    // and its star stays too.
    EXPECT_EQ(job->musicxml_filename_, c.musicxml) << c.what;
    EXPECT_EQ(f.w->windowTitle().endsWith("*"), c.starred_after) << c.what;
  }
}

// The side panel of a window with a job, in both modes, as a person sees it.
TEST(PanelScreenshotTest, NoteModeAndTheBeatPanel) {
  PanelFixture f;
  JobSpec spec = ScoredNotes();
  spec.spectrogram.amplitude = editor_test::RampByBin;
  spec.beats.bars = 4;
  auto job = f.Load(spec);
  Ui_MainWindow* ui = f.w->ui_;
  QWidget* panel = ui->side_panel;
  // The share of nearly white pixels within a widget's rectangle, converted to the coordinates of
  // the grabbed parent. The text is light, so a share close to zero means that nothing readable
  // was drawn.
  const auto share_of_text = [](const QImage& image, QWidget* widget, QWidget* in) {
    const QRect r(widget->mapTo(in, QPoint(0, 0)), widget->size());
    return editor_test::ShareNear(image, r, Qt::white, 60);
  };

  ui->note_threshold_slider->setValue(40);
  // Fills the note name label, which would otherwise have no text to find in the picture.
  emit f.w->display_manager_->DisplayCoords(440.0, 2.5, 9.0, 48, false, false);
  // Lets pending layout and paint events run, so that the picture shows the new state.
  QCoreApplication::processEvents();
  const QImage notes = editor_test::SaveGrab(panel, "side_panel_notes");
  EXPECT_EQ(ui->note_count_label->text(), "x3");
  for (QWidget* label : {static_cast<QWidget*>(ui->note_count_label),
                         static_cast<QWidget*>(ui->note_threshold_label),
                         static_cast<QWidget*>(ui->note_name_label)})
    EXPECT_GT(share_of_text(notes, label, panel), 0.01) << label->objectName().toStdString();

  // Selected before the tab changes, because the change is what fills the panel. With four beats
  // to a measure, index 4 is the first beat of the second measure, as the title checked below
  // says.
  f.w->display_manager_->plots_manager_.selected_beat_ = &job->beats_[4];
  ui->editor_tabs->setCurrentIndex(1);
  QCoreApplication::processEvents();
  const QImage beats = editor_test::SaveGrab(panel, "side_panel_beat_panel");
  ASSERT_TRUE(ui->beat_groupbox->isVisible());
  EXPECT_EQ(ui->beat_groupbox->title(), " Measure: 2   Beat: 1");
  for (QWidget* w :
       {static_cast<QWidget*>(ui->beat_estimated_tempo_label),
        static_cast<QWidget*>(ui->beat_key_combobox), static_cast<QWidget*>(ui->beat_add_button)})
    EXPECT_GT(share_of_text(beats, w, panel), 0.01) << w->objectName().toStdString();
  editor_test::SaveGrab(f.w, "main_window_measure_mode");
}

}  // namespace
