/*
 * Runs the open dialog against files in a temporary folder and checks what it shows, what it
 * writes into the job and which folders it remembers. Each test opens a dialog on the fixture's
 * job and preferences, works its widgets by object name, and then accepts or rejects it. The job
 * is filled only by a successful accept; a refused one sends a message and leaves the job's input
 * empty. File choosers are replaced by a function that records the request and returns a prepared
 * path, so no native dialog opens.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest/QTest>
#include <memory>

#include "DialogTestSupport.h"
#include "ImageChecks.h"
#include "ModalAnswer.h"
#include "WarningCatcher.h"
#include "core/Messages.h"
#include "core/Preferences.h"
#include "core/TranscriptionJob.h"
#include "ui/Choosers.h"
#include "ui/OpenDialog.h"

namespace {

using editor_test::AnswerNextModal;
using ui_test::Child;

// Holds what the dialog works on, with dir_ declared first so that it is destroyed last, after the
// preferences whose file lies inside it. The dialogs belong to the tests and are gone before these
// members are.
class OpenDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    QDir(dir_.path()).mkpath("in");
    QDir(dir_.path()).mkpath("out");
    preferences_ = std::make_unique<Preferences>(dir_.filePath("Preferences.ini"));
    preferences_->default_save_folder = dir_.filePath("out");
    // The songs folder is named here but not created. It differs from the input's folder, so a
    // test can tell whether the stored folder was used or replaced.
    preferences_->default_song_folder = dir_.filePath("songs");
    job_ = std::make_shared<TranscriptionJob>();
    input_ = Touch("in/take.one.mp3");
  }
  // The chooser is global and the installed functions refer to local variables of a test, so it
  // has to be removed before the next test runs.
  void TearDown() override { choosers::SetChooser(nullptr); }

  QString Touch(const QString& name) { return ui_test::Touch(dir_.filePath(name)); }

  // Both spies are replaced on each call, so their counts start at zero for every dialog, even
  // when one test opens several.
  std::unique_ptr<OpenDialog> Open(const QString& file) {
    auto dialog = std::make_unique<OpenDialog>(file, messages_, job_, preferences_.get());
    accepted_ = std::make_unique<QSignalSpy>(dialog.get(), &QDialog::accepted);
    messages_sent_ = std::make_unique<QSignalSpy>(dialog.get(), &OpenDialog::Message);
    return dialog;
  }

  QLineEdit* Output(OpenDialog* d) { return Child<QLineEdit>(d, "save_file_lineedit"); }

  QTemporaryDir dir_;
  Messages messages_;
  std::unique_ptr<Preferences> preferences_;
  std::shared_ptr<TranscriptionJob> job_;
  QString input_;
  std::unique_ptr<QSignalSpy> accepted_;
  std::unique_ptr<QSignalSpy> messages_sent_;
};

TEST_F(OpenDialogTest, TheProposedOutputSkipsNamesThatAreTaken) {
  // The name is cut at its first dot, so take.one.mp3 proposes take.xml. Once that and "take
  // (1).xml" exist, the number rises to the first free one, 2.
  const QString out = dir_.filePath("out");
  EXPECT_EQ(SheetMusicFilename(out, "/in/take.one.mp3"), out + "/take.xml");
  Touch("out/take.xml");
  Touch("out/take (1).xml");
  EXPECT_EQ(SheetMusicFilename(out, "/in/take.one.mp3"), out + "/take (2).xml");
}

TEST_F(OpenDialogTest, OpenFilterListsTheFourteenPatterns) {
  // The patterns are spelled out only here. The browsing test compares with the function's own
  // result, so a new format needs a change in this one place.
  EXPECT_EQ(OpenDialog::OpenFilesFilter(messages_),
            "Audio Files (*.mp3 *.wav *.wma *.amr *.ac3 *.m4a *.mp2 *.flac *.ogg *.aiff *.aif "
            "*.icdt *.mid *.midi)");
}

TEST_F(OpenDialogTest, AnAudioFileIsProcessedWithTheDialogsChoices) {
  // The catcher is created before the dialog so that it also sees warnings raised during
  // construction.
  WarningCatcher catcher;
  auto dialog = Open(input_);
  EXPECT_TRUE(catcher.caught().isEmpty()) << catcher.caught().join('\n').toStdString();
  EXPECT_EQ(dialog->windowTitle(), "Select File");
  EXPECT_EQ(Output(dialog.get())->text(), dir_.filePath("out/take.xml"));
  auto* resolution = Child<QSpinBox>(dialog.get(), "resolution_spinbox");
  auto* step = Child<QSpinBox>(dialog.get(), "time_step_spinbox");
  EXPECT_EQ(resolution->value(), 4);
  EXPECT_EQ(resolution->minimum(), 4);
  EXPECT_EQ(resolution->maximum(), 20);
  EXPECT_EQ(step->value(), 10);
  EXPECT_EQ(step->minimum(), 1);
  EXPECT_EQ(step->maximum(), 10);
  EXPECT_TRUE(Child<QRadioButton>(dialog.get(), "full_song_radio_button")->isChecked());
  dialog->show();
  editor_test::SaveGrab(dialog.get(), "open_dialog");

  resolution->setValue(12);
  step->setValue(5);
  // The chosen folder does not exist, and accepting still takes the path and remembers its folder
  // for the next time. The song folder likewise changes from songs to the folder of the input.
  Output(dialog.get())->setText(dir_.filePath("elsewhere/score.xml"));
  dialog->accept();
  ASSERT_EQ(accepted_->size(), 1);
  EXPECT_EQ(job_->input_filename_, input_);
  EXPECT_TRUE(job_->find_notes_);
  EXPECT_TRUE(job_->full_song_);
  EXPECT_EQ(job_->musicxml_filename_, dir_.filePath("elsewhere/score.xml"));
  EXPECT_EQ(job_->freq_resolution_, 12);
  EXPECT_EQ(job_->time_step_, 5);
  EXPECT_EQ(preferences_->default_song_folder, dir_.filePath("in"));
  EXPECT_EQ(preferences_->default_save_folder, dir_.filePath("elsewhere"));
  EXPECT_FALSE(job_->cancelled_);
}

TEST_F(OpenDialogTest, ADataFileHasNoOutputTimeOrProcessing) {
  // The upper-case extension shows that data files are recognised whatever their case.
  const QString data = Touch("in/song.ICDT");
  auto dialog = Open(data);
  EXPECT_TRUE(Output(dialog.get())->text().isEmpty());
  for (const char* name : {"save_file_lineedit", "save_file_browse_button", "processing_groupbox",
                           "time_options_groupbox"})
    EXPECT_FALSE(Child<QWidget>(dialog.get(), name)->isEnabled()) << name;
  EXPECT_TRUE(Child<QWidget>(dialog.get(), "resolution_groupbox")->isEnabled());
  dialog->show();
  editor_test::SaveGrab(dialog.get(), "open_dialog_data_file");
  Child<QSpinBox>(dialog.get(), "resolution_spinbox")->setValue(8);
  dialog->accept();
  ASSERT_EQ(accepted_->size(), 1);
  EXPECT_FALSE(job_->find_notes_);
  EXPECT_TRUE(job_->musicxml_filename_.isEmpty());
  EXPECT_EQ(job_->freq_resolution_, 8);
  // Without an output path there is no folder to remember, so the earlier one must survive.
  EXPECT_EQ(preferences_->default_save_folder, dir_.filePath("out"));
}

TEST_F(OpenDialogTest, SpectrogramOnlyWidensTheResolutionBoundsUntilNotesAreAskedAgain) {
  auto dialog = Open(input_);
  auto* resolution = Child<QSpinBox>(dialog.get(), "resolution_spinbox");
  auto* step = Child<QSpinBox>(dialog.get(), "time_step_spinbox");
  Child<QRadioButton>(dialog.get(), "spectrogram_only_checkbox")->setChecked(true);
  EXPECT_FALSE(Output(dialog.get())->isEnabled());
  // A spin box clamps what setValue is given, so reading back 1 and 50 proves that the bounds were
  // widened beyond 4 to 20 and 1 to 10.
  resolution->setValue(1);
  step->setValue(50);
  EXPECT_EQ(resolution->value(), 1);
  EXPECT_EQ(step->value(), 50);

  // Asking for notes again restores the narrow bounds, which pulls the current values to the
  // nearest limit: 1 becomes 4 and 50 becomes 10.
  Child<QRadioButton>(dialog.get(), "find_notes_checkbox")->setChecked(true);
  EXPECT_EQ(resolution->value(), 4);
  EXPECT_EQ(step->value(), 10);
  EXPECT_TRUE(Output(dialog.get())->isEnabled());

  Child<QRadioButton>(dialog.get(), "spectrogram_only_checkbox")->setChecked(true);
  resolution->setValue(1);
  step->setValue(50);
  dialog->accept();
  ASSERT_EQ(accepted_->size(), 1);
  EXPECT_FALSE(job_->find_notes_);
  EXPECT_TRUE(job_->musicxml_filename_.isEmpty());
  EXPECT_EQ(job_->freq_resolution_, 1);
  EXPECT_EQ(job_->time_step_, 50);
}

TEST_F(OpenDialogTest, BrowsingToAnotherFileAfterSpectrogramOnly) {
  const QString other = Touch("in/other.wav");
  // The plain name for the new input is taken, so browsing has to propose "other (1).xml".
  Touch("out/other.xml");
  QList<choosers::Request> asked;
  choosers::SetChooser([&](const choosers::Request& r) {
    asked << r;
    return other;
  });
  auto dialog = Open(input_);
  Child<QRadioButton>(dialog.get(), "spectrogram_only_checkbox")->setChecked(true);
  Child<QToolButton>(dialog.get(), "audio_browse_button")->click();
  ASSERT_EQ(asked.size(), 1);
  EXPECT_EQ(asked[0].kind, choosers::Request::kOpenFile);
  EXPECT_EQ(asked[0].caption, "Select File");
  EXPECT_EQ(asked[0].start, dir_.filePath("songs"));
  EXPECT_EQ(asked[0].filter, OpenDialog::OpenFilesFilter(messages_));
  // Browsing enables the output field again and fills it, although spectrogram only stays checked.
  // The accept below shows that the radio button decides: the job gets no output path whatever the
  // field holds.
  EXPECT_TRUE(Output(dialog.get())->isEnabled());
  EXPECT_EQ(Output(dialog.get())->text(), dir_.filePath("out/other (1).xml"));
  EXPECT_TRUE(Child<QRadioButton>(dialog.get(), "spectrogram_only_checkbox")->isChecked());

  dialog->accept();
  ASSERT_EQ(accepted_->size(), 1);
  EXPECT_EQ(job_->input_filename_, other);
  EXPECT_FALSE(job_->find_notes_);
  EXPECT_TRUE(job_->musicxml_filename_.isEmpty());
}

TEST_F(OpenDialogTest, OutputChooserStartsAtTheSongFolderAndKeepsItsOwnQuestion) {
  QString answer = dir_.filePath("chosen.xml");
  QList<choosers::Request> asked;
  choosers::SetChooser([&](const choosers::Request& r) {
    asked << r;
    return answer;
  });
  auto dialog = Open(input_);
  Child<QToolButton>(dialog.get(), "save_file_browse_button")->click();
  EXPECT_EQ(Output(dialog.get())->text(), answer);
  // The chooser captures answer by reference, so from here on it returns an empty path, as a
  // cancelled chooser does. Neither field may be overwritten by that.
  answer.clear();
  Child<QToolButton>(dialog.get(), "save_file_browse_button")->click();
  Child<QToolButton>(dialog.get(), "audio_browse_button")->click();
  EXPECT_EQ(Output(dialog.get())->text(), dir_.filePath("chosen.xml"));
  EXPECT_EQ(Child<QLineEdit>(dialog.get(), "filename_lineedit")->text(), input_);
  ASSERT_EQ(asked.size(), 3);
  EXPECT_EQ(asked[0].kind, choosers::Request::kSaveFile);
  EXPECT_EQ(asked[0].caption, "Save As");
  EXPECT_EQ(asked[0].start, dir_.filePath("songs"));
  EXPECT_EQ(asked[0].filter, "MusicXML (*.xml)");
  // The flag must stay off so that the save chooser itself asks before an existing file is picked.
  EXPECT_FALSE(asked[0].options.testFlag(QFileDialog::DontConfirmOverwrite));
}

TEST_F(OpenDialogTest, AMissingInputOrAFolderIsRefused) {
  for (const QString& input : {dir_.filePath("in/missing.mp3"), dir_.filePath("in")}) {
    SCOPED_TRACE(input.toStdString());
    auto dialog = Open(input);
    dialog->accept();
    // The count is 1 in both passes because Open installs a new spy. The message names the problem
    // by its code, and its extra text is empty.
    ASSERT_EQ(messages_sent_->size(), 1);
    EXPECT_EQ(messages_sent_->at(0).at(0).value<Messages::Message>(), Messages::kFileNotAccessible);
    EXPECT_TRUE(messages_sent_->at(0).at(1).toString().isEmpty());
    EXPECT_EQ(accepted_->size(), 0);
    EXPECT_TRUE(job_->input_filename_.isEmpty());
  }
  EXPECT_FALSE(job_->cancelled_);
}

TEST_F(OpenDialogTest, AnExistingOutputIsReplacedOnlyAfterYes) {
  // The dialog is opened before the output file is created. In the reverse order it would propose
  // a numbered name, and the question about replacing would not come from the proposed path.
  auto dialog = Open(input_);
  const QString existing = Touch("out/take.xml");
  Output(dialog.get())->setText(existing);
  ui_test::ExpectOverwriteAskedNoThenYes(dialog.get(), messages_,
                                         [&] { EXPECT_TRUE(job_->musicxml_filename_.isEmpty()); });
  EXPECT_EQ(job_->musicxml_filename_, existing);
}

TEST_F(OpenDialogTest, AnEmptiedOutputIsAcceptedWithoutAQuestion) {
  auto dialog = Open(input_);
  Output(dialog.get())->clear();
  // A "No" is armed in case a question does appear, which keeps the test from hanging. The wait of
  // 400 ms outlasts the 300 given here before the flag is checked.
  auto answer = AnswerNextModal("No", 300);
  dialog->accept();
  EXPECT_EQ(accepted_->size(), 1);
  QTest::qWait(400);
  EXPECT_FALSE(answer->answered);
  EXPECT_TRUE(job_->musicxml_filename_.isEmpty());
  EXPECT_EQ(preferences_->default_save_folder, dir_.filePath("out"));
}

TEST_F(OpenDialogTest, RejectingCancelsTheJob) {
  auto dialog = Open(input_);
  // The spy is attached before the rejection and expects exactly one signal, so cancelling twice
  // would fail as well.
  QSignalSpy cancelled(job_.get(), &TranscriptionJob::Cancelled);
  dialog->reject();
  EXPECT_TRUE(job_->cancelled_);
  EXPECT_EQ(cancelled.size(), 1);
  EXPECT_TRUE(job_->input_filename_.isEmpty());
}

TEST_F(OpenDialogTest, ATimeOtherThanZeroSelectsTheSection) {
  auto dialog = Open(input_);
  auto* start = Child<QDoubleSpinBox>(dialog.get(), "start_time_spinbox");
  auto* stop = Child<QDoubleSpinBox>(dialog.get(), "stop_time_spinbox");
  auto* section = Child<QRadioButton>(dialog.get(), "partial_song_radio_button");
  // Selecting the old text first makes the typed digits replace it instead of being inserted into
  // it.
  start->selectAll();
  QTest::keyClicks(start, "12.5");
  EXPECT_TRUE(section->isChecked());
  // Going back to zero does not undo the choice of the section. The full song is therefore
  // selected by hand below, so that the stop time can be tested on its own.
  start->setValue(0);
  EXPECT_TRUE(section->isChecked());
  Child<QRadioButton>(dialog.get(), "full_song_radio_button")->setChecked(true);
  stop->setValue(30);
  EXPECT_TRUE(section->isChecked());
  dialog->accept();
  EXPECT_FALSE(job_->full_song_);
  EXPECT_EQ(job_->start_time_, 0.0);
  EXPECT_EQ(job_->stop_time_, 30.0);
}

}  // namespace
