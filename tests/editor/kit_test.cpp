/*
 * Checks the test helpers themselves, on which the editor tests rest: the synthetic job has
 * consistent parts, a modal box can be answered from code, and preferences and home folder are
 * those of the test setup.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>

#include "ModalAnswer.h"
#include "SyntheticJob.h"
#include "WidgetTestMain.h"

namespace {

TEST(TestKitTest, SyntheticJobIsConsistent) {
  editor_test::JobSpec spec;
  spec.beats.bars = 2;
  spec.notes = {{40, 1.1, 1.3}};
  spec.candidates = {{41, 1.2, 1.4, 0.3}, {42, 1.5, 1.6, 0.6}};
  const auto job = editor_test::MakeJob(spec);
  const Spectrogram& s = job->spectrogram_;
  EXPECT_EQ(s.frequency_count_, 352);
  EXPECT_EQ(s.time_count_, 500);
  // The last frame starts at 5.99 s, while the region ends one frame later, at 6.0.
  EXPECT_DOUBLE_EQ(s.times_.back(), 1.0 + 499 * 0.01);
  ASSERT_EQ(job->spectrograms_.size(), 1u);
  EXPECT_EQ(job->beats_.size(), 8u);
  EXPECT_DOUBLE_EQ(job->beats_.front().time_, 1.0);
  // With four beats to a measure, beat 4 opens the second one, which has index 1.
  EXPECT_EQ(job->beats_analyzer_.MeasureIndex(job->beats_[4]), 1);
  ASSERT_FALSE(job->edit_times_.empty());
  EXPECT_DOUBLE_EQ(job->edit_times_.front(), 1.0);
  EXPECT_DOUBLE_EQ(job->edit_times_[1], 1.1);
  EXPECT_LE(job->edit_times_.back(), s.times_.back());
  EXPECT_EQ(job->notes_.size(), 1u);
  EXPECT_EQ(job->candidates_.size(), 2u);
  EXPECT_TRUE(job->finished_ && job->spectrogram_loaded_ && job->notes_loaded_);
  EXPECT_FALSE(job->notes_drawn_ || job->locked_);
  EXPECT_DOUBLE_EQ(job->start_time_, 1.0);
  EXPECT_DOUBLE_EQ(job->stop_time_, 6.0);
}

TEST(TestKitTest, AnswersTheNextModalBox) {
  // Has to be set up before the box opens, because question() blocks until the box is closed.
  auto answer = editor_test::AnswerNextModal("No");
  const auto pressed = QMessageBox::question(nullptr, "Title", "Save the changes?",
                                             QMessageBox::Yes | QMessageBox::No);
  EXPECT_EQ(pressed, QMessageBox::No);
  EXPECT_TRUE(answer->answered);
  EXPECT_EQ(answer->title, "Title");
  EXPECT_EQ(answer->text, "Save the changes?");
  EXPECT_EQ(answer->class_name, "QMessageBox");

  // A box without the named button is closed, not left open.
  auto missing = editor_test::AnswerNextModal("Maybe");
  QMessageBox box(QMessageBox::Information, "Info", "Text", QMessageBox::Ok);
  // That exec() returns at all shows the box was closed; answered stays false since no button
  // matched.
  box.exec();
  EXPECT_FALSE(missing->answered);
}

TEST(TestKitTest, PreferencesAreSeeded) {
  // Read from disk, so the seeding must have happened before this test runs.
  QFile file(editor_test::DataFolder() + "/Preferences.ini");
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.readAll().contains("check_for_updates_on_open=false"));
  EXPECT_TRUE(QDir::homePath().startsWith(editor_test::HomeFolder()));
}

}  // namespace
