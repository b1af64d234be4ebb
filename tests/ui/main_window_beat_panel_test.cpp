/*
 * Tests the beat panel of the main window by selecting beats and operating the panel's controls.
 * BeatPanel loads a job with a regular beat grid and opens the panel's tab. Select() stores a beat
 * pointer in the plots manager and emits BeatSelected, which makes the panel fill itself from that
 * beat. Edits go the other way, from a control through its handler into the job's beats, and the
 * tests read the result back through the beats analyzer. Many tests clear the unsaved flag first,
 * so that a flag or title star seen later comes from the step under test.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest/QTest>
#include <functional>

#include "PanelTestSupport.h"
#include "editor/DisplayManager.h"
#include "ui_MainWindow.h"

namespace {

using editor_test::JobSpec;

// Four measures of four beats, 0.5 s apart from 1 s (120 beats per minute), over a spectrogram
// that covers them all.
JobSpec FourMeasures(int bars = 4) {
  // With four beats to a measure, beat index 4 * m is the downbeat of measure index m: index 8
  // opens the third measure and index 9 is its second beat.
  JobSpec spec;
  spec.beats.bars = bars;
  spec.spectrogram.frames = 1000;
  return spec;
}

struct BeatPanel : PanelFixture {
  explicit BeatPanel(int bars = 4, bool finish = true) {
    job = Load(FourMeasures(bars), finish);
    w->ui_->editor_tabs->setCurrentIndex(1);
  }
  DisplayManager* dm() { return w->display_manager_.get(); }
  // Selects the beat as a click in the editor does, and lets the panel follow.
  void Select(int beat_index) {
    // Points into the job's own vector, so the pointer must be set anew if that vector is
    // reallocated. It is stored before the signal because the panel reads it when the signal
    // arrives.
    dm()->plots_manager_.selected_beat_ = &job->beats_[beat_index];
    emit dm()->BeatSelected();
  }
  const BeatsAnalyzer& analyzer() { return job->beats_analyzer_; }
  int Measures() { return static_cast<int>(job->beats_analyzer_.measures_.size()); }
  // The star at the end of the title marks unsaved changes, so this also checks that an edit
  // reached the window.
  bool Starred() { return w->windowTitle().endsWith("*"); }

  std::shared_ptr<TranscriptionJob> job;
};

TEST(BeatPanelTest, SelectingABeatFillsTheControlsWithoutChangingTheJob) {
  BeatPanel p;
  Ui_MainWindow* ui = p.w->ui_;
  // The values are set on beat 0 but read after selecting beat 4: the panel shows what is in force
  // at a beat, carried on from earlier ones.
  p.job->beats_[0].key_ = 9;  // in no list
  p.job->beats_[0].denominator_ = 128;
  p.job->beats_[0].tempo_ = 90;
  // The analyzer has to be given the changed beats again before it can report them.
  p.job->beats_analyzer_.Set(p.job->beats_);
  p.job->SetHasUnsavedChanges(false);
  // Moves the list off its first entries, so the "C" expected below must come from the selection
  // and cannot be a leftover.
  ui->beat_key_combobox->setCurrentIndex(3);
  const std::vector<Beat> before = p.job->beats_;
  QSignalSpy selected(p.dm(), &DisplayManager::BeatSelected);

  p.Select(4);
  // An edit emits BeatSelected again, so a second count would mean that filling a control had run
  // its edit handler.
  EXPECT_EQ(selected.count(), 1);  // only the selection's own: no handler ran
  EXPECT_FALSE(p.job->has_unsaved_changes_);
  ASSERT_EQ(p.job->beats_.size(), before.size());
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(p.job->beats_[i].key_, before[i].key_) << i;
    EXPECT_EQ(p.job->beats_[i].tempo_, before[i].tempo_) << i;
    EXPECT_EQ(p.job->beats_[i].denominator_, before[i].denominator_) << i;
    EXPECT_EQ(p.job->beats_[i].number_, before[i].number_) << i;
  }
  EXPECT_TRUE(ui->beat_groupbox->isVisible());
  EXPECT_EQ(ui->beat_time_top_spinbox->value(), 4);
  EXPECT_EQ(ui->beat_time_bottom_combobox->currentIndex(), -1);  // 128 is not offered
  // A key value of 9 matches no entry and is shown as C, whereas an unknown denominator leaves its
  // list empty at index -1.
  EXPECT_EQ(ui->beat_key_combobox->currentText(), "C");
  EXPECT_EQ(ui->beat_tempo_spinbox->value(), 90);

  p.job->beats_[0].denominator_ = 8;
  p.job->beats_analyzer_.Set(p.job->beats_);
  p.Select(4);
  EXPECT_EQ(ui->beat_time_bottom_combobox->currentText(), "8");

  // Without a selected beat the panel hides instead of keeping the last values on screen.
  p.dm()->plots_manager_.selected_beat_ = nullptr;
  emit p.dm()->BeatSelected();
  EXPECT_FALSE(ui->beat_groupbox->isVisible());
}

// Closing the file in measure mode leaves the panel as a window without a file shows it.
TEST(BeatPanelTest, ClosingTheFileTakesThePanelAway) {
  PanelFixture fresh;
  fresh.w->ui_->editor_tabs->setCurrentIndex(1);
  EXPECT_FALSE(fresh.w->ui_->beat_groupbox->isVisible());

  BeatPanel p;
  p.Select(8);
  ASSERT_TRUE(p.w->ui_->beat_groupbox->isVisible());
  // Clears the flag so that closing has no unsaved changes to deal with.
  p.job->SetHasUnsavedChanges(false);
  ASSERT_TRUE(p.w->CloseFile());
  EXPECT_FALSE(p.w->ui_->beat_groupbox->isVisible());
  emit p.dm()->BeatSelected();  // a late signal finds no beat either
  EXPECT_FALSE(p.w->ui_->beat_groupbox->isVisible());
}

TEST(BeatPanelTest, TitleTempoAndButtonsTable) {
  struct Case {
    int bars;
    int first_score_measure;
    int beat_index;
    const char* title;
    bool enabled;  // the group: only on a downbeat
    bool remove;
    bool halve;
  };
  // A score that starts at measure index 1 shows "-" for index 0, and index 2 becomes 2 - 1 + 1 =
  // 2. Remove is off at the first beat, and with just two measures both remove and halve are off
  // wherever the selection is.
  const std::vector<Case> cases = {
      {4, 0, 0, " Measure: 1   Beat: 1", true, false, true},  // the first beat: no remove
      {4, 1, 0, " Measure: -   Beat: 1", true, false, true},
      {4, 1, 8, " Measure: 2   Beat: 1", true, true, true},  // measure index 2, one skipped
      {2, 0, 4, " Measure: 2   Beat: 1", true, false, false},
      {2, 0, 0, " Measure: 1   Beat: 1", true, false, false},
  };
  for (const Case& c : cases) {
    BeatPanel p(c.bars);
    p.job->first_score_measure_ = c.first_score_measure;
    p.Select(c.beat_index);
    Ui_MainWindow* ui = p.w->ui_;
    EXPECT_EQ(ui->beat_groupbox->title(), c.title) << c.title;
    EXPECT_EQ(ui->beat_estimated_tempo_label->text(), "(Calculated Tempo = 120 bpm)");
    EXPECT_EQ(ui->beat_groupbox->isEnabled(), c.enabled) << c.title;
    EXPECT_EQ(ui->beat_remove_button->isEnabled(), c.remove) << c.title;
    EXPECT_EQ(ui->beat_halve_button->isEnabled(), c.halve) << c.title;
    // The slots refuse what the disabled buttons would do.
    const int measures = p.Measures();
    // A disabled button emits no click, so the slot is invoked by name to reach its own check. The
    // measure count must not change.
    if (!c.remove)
      QMetaObject::invokeMethod(p.w, "on_beat_remove_button_clicked");
    if (!c.halve)
      QMetaObject::invokeMethod(p.w, "on_beat_halve_button_clicked");
    EXPECT_EQ(p.Measures(), measures) << c.title;
  }
  // The calculated tempo shows whole inside the panel, at the widest the tempo gets.
  BeatPanel wide;
  wide.Select(8);
  QLabel* label = wide.w->ui_->beat_estimated_tempo_label;
  label->setText("(Calculated Tempo = 999 bpm)");
  // Lets the layout take in the longer text before the label is measured.
  QCoreApplication::processEvents();
  const int flags =
      static_cast<int>(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
  // Measures with the label's own alignment and wrapping. The rectangle grows past the contents
  // when the text does not fit, so the containment checks fail for cut text.
  const QRect text = label->fontMetrics().boundingRect(label->contentsRect(), flags, label->text());
  EXPECT_TRUE(label->contentsRect().contains(text)) << text.width() << " x " << text.height();
  QWidget* group = wide.w->ui_->beat_groupbox;
  EXPECT_TRUE(
      group->contentsRect().contains(QRect(label->mapTo(group, text.topLeft()), text.size())));

  // A beat other than a downbeat disables the group.
  BeatPanel p;
  p.Select(9);
  EXPECT_EQ(p.w->ui_->beat_groupbox->title(), " Measure: 3   Beat: 2");
  EXPECT_FALSE(p.w->ui_->beat_groupbox->isEnabled());
}

TEST(BeatPanelTest, EditsTable) {
  struct Case {
    const char* what;
    std::function<void(BeatPanel&)> edit;
    std::function<void(BeatPanel&)> check;
  };
  const std::vector<Case> cases = {
      {"key", [](BeatPanel& p) { p.w->ui_->beat_key_combobox->setCurrentText("Bb (2b)"); },
       [](BeatPanel& p) {
         // An edit at beat 8 works from there to the end: beat 4 keeps its key of 0, while beats 8
         // and 15 both get -2, for two flats.
         EXPECT_EQ(p.analyzer().KeySignature(p.job->beats_[4]), 0);
         for (int i : {8, 15})
           EXPECT_EQ(p.analyzer().KeySignature(p.job->beats_[i]), -2) << i;
       }},
      {"tempo", [](BeatPanel& p) { p.w->ui_->beat_tempo_spinbox->setValue(100); },
       [](BeatPanel& p) {
         EXPECT_EQ(p.analyzer().Tempo(p.job->beats_[8]), 100);
         EXPECT_EQ(p.analyzer().Tempo(p.job->beats_[15]), 100);
       }},
      {"denominator", [](BeatPanel& p) { p.w->ui_->beat_time_bottom_combobox->setCurrentIndex(3); },
       [](BeatPanel& p) { EXPECT_EQ(p.analyzer().TimeSignature(p.job->beats_[12]).second, 8); }},
      {"add", [](BeatPanel& p) { p.w->ui_->beat_add_button->click(); },
       [](BeatPanel& p) { EXPECT_EQ(p.Measures(), 5); }},
      {"double", [](BeatPanel& p) { p.w->ui_->beat_double_button->click(); },
       [](BeatPanel& p) { EXPECT_EQ(p.Measures(), 6); }},  // measures 2 and 3 split
      {"remove", [](BeatPanel& p) { p.w->ui_->beat_remove_button->click(); },
       [](BeatPanel& p) { EXPECT_EQ(p.Measures(), 3); }},
      {"halve", [](BeatPanel& p) { p.w->ui_->beat_halve_button->click(); },
       [](BeatPanel& p) { EXPECT_EQ(p.Measures(), 3); }},  // measure 3 into 2
  };
  for (const Case& c : cases) {
    // A new panel for each row keeps the edits apart, so every measure count starts from four.
    BeatPanel p;
    p.Select(8);  // the downbeat of measure index 2
    p.job->SetHasUnsavedChanges(false);
    ASSERT_FALSE(p.Starred());
    c.edit(p);
    c.check(p);
    EXPECT_TRUE(p.Starred()) << c.what;
  }
}

TEST(BeatPanelTest, TypedBeatCountAppliesOnceOnEnter) {
  BeatPanel p;
  p.Select(8);
  QSignalSpy selected(p.dm(), &DisplayManager::BeatSelected);
  QSpinBox* top = p.w->ui_->beat_time_top_spinbox;
  top->setFocus();
  // With the old value selected the digits replace it; otherwise they would be added to the 4
  // already there.
  top->selectAll();
  QTest::keyClicks(top, "12");
  // Acting on each key would first apply a count of 1 and divide the beats before the 2 was typed.
  EXPECT_EQ(selected.count(), 0);  // nothing on the keystrokes
  QTest::keyClick(top, Qt::Key_Return);
  EXPECT_EQ(selected.count(), 1);
  // Measures 0 and 1 keep four beats; the rest of the run is divided into twelve.
  EXPECT_EQ(p.analyzer().Measure(p.job->beats_[0]).size(), 4u);
  EXPECT_EQ(p.analyzer().Measure(p.job->beats_[8]).size(), 12u);
  EXPECT_EQ(p.analyzer().TimeSignature(p.job->beats_[8]).first, 12);
  EXPECT_TRUE(p.Starred());
}

TEST(BeatPanelTest, BeforeEditingIsAllowedTheControlsOnlyShow) {
  // Loading is left unfinished, which keeps note editing off while the beats can already be
  // selected and shown.
  BeatPanel p(4, /*finish=*/false);
  ASSERT_FALSE(p.job->NoteEditingAllowed());
  p.Select(8);
  Ui_MainWindow* ui = p.w->ui_;
  EXPECT_TRUE(ui->beat_groupbox->isVisible());
  EXPECT_EQ(ui->beat_time_top_spinbox->value(), 4);
  const int measures = p.Measures();
  // Setting the values from code runs the same change handlers as a user would, so the handlers
  // themselves have to refuse the edit.
  ui->beat_key_combobox->setCurrentIndex(9);
  ui->beat_tempo_spinbox->setValue(77);
  ui->beat_time_top_spinbox->setValue(3);
  ui->beat_add_button->click();
  ui->beat_double_button->click();
  ui->beat_remove_button->click();
  ui->beat_halve_button->click();
  EXPECT_EQ(p.analyzer().KeySignature(p.job->beats_[8]), 0);
  EXPECT_EQ(p.analyzer().Tempo(p.job->beats_[8]), 120);
  EXPECT_EQ(p.Measures(), measures);
  EXPECT_FALSE(p.job->has_unsaved_changes_);

  // An empty combobox (index -1) changes nothing either, once editing is allowed.
  BeatPanel q;
  q.Select(8);
  q.job->SetHasUnsavedChanges(false);
  // The panel can reach -1 by itself, as for a denominator it does not offer, so a handler must
  // not take it for a choice.
  q.w->ui_->beat_key_combobox->setCurrentIndex(-1);
  q.w->ui_->beat_time_bottom_combobox->setCurrentIndex(-1);
  EXPECT_FALSE(q.job->has_unsaved_changes_);
}

}  // namespace
