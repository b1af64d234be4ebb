/*
 * Drives the export dialog through its widgets and then reads what reached the job and the
 * preferences. The fixture gives each test a temporary folder, a preferences object backed by a
 * file there, and a new stereo job. Open() builds a dialog over the current job_ and preferences_,
 * so a test changes those first. It then picks a format with Choose(), edits child widgets found
 * by object name, and calls accept() or reject(). JobFields snapshots show which job fields that
 * call changed. The last test does without the fixture, as it needs a JobManager to pass stored
 * defaults on to a second job.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <functional>
#include <memory>

#include "DialogTestSupport.h"
#include "ImageChecks.h"
#include "ModalAnswer.h"
#include "WarningCatcher.h"
#include "WidgetTestMain.h"
#include "core/JobManager.h"
#include "core/Messages.h"
#include "core/Preferences.h"
#include "core/TranscriptionJob.h"
#include "ui/Choosers.h"
#include "ui/SaveAsDialog.h"

namespace {

using editor_test::AnswerNextModal;
using ui_test::Child;

// The job fields the dialog may write, to compare before and after.
struct JobFields {
  // Of() fills these members by position, so their order must match its list; two swapped strings
  // would still compile. A new field must also be added to operator== and PrintTo, or a difference
  // in it goes unnoticed or unprinted.
  QString musicxml, icdt, midi, csv, pdf, title, last_export;
  bool compact, mono, fixed_velocity;
  int velocity;

  // Copies the values, so a snapshot taken before accept() stays as it was while the dialog writes
  // to the job.
  static JobFields Of(const TranscriptionJob& j) {
    return {j.musicxml_filename_,        j.icdt_filename_, j.midi_filename_,
            j.spectrogram_csv_filename_, j.pdf_filename_,  j.title_,
            j.current_file_path_,        j.icdt_compact_,  j.icdt_mono_audio_,
            j.fixed_velocity_,           j.velocity_};
  }
  bool operator==(const JobFields& o) const {
    return musicxml == o.musicxml && icdt == o.icdt && midi == o.midi && csv == o.csv &&
           pdf == o.pdf && title == o.title && last_export == o.last_export &&
           compact == o.compact && mono == o.mono && fixed_velocity == o.fixed_velocity &&
           velocity == o.velocity;
  }
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// JobFields. A failed comparison then prints readable fields instead of raw bytes.
void PrintTo(const JobFields& f, std::ostream* os) {
  *os << "{" << f.musicxml.toStdString() << ", " << f.icdt.toStdString() << ", "
      << f.midi.toStdString() << ", " << f.csv.toStdString() << ", " << f.pdf.toStdString()
      << ", title " << f.title.toStdString() << ", last " << f.last_export.toStdString()
      << ", compact " << f.compact << ", mono " << f.mono << ", fixed " << f.fixed_velocity
      << ", velocity " << f.velocity << "}";
}

class ExportDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without its
    // folder.
    ASSERT_TRUE(dir_.isValid());
    preferences_ = std::make_unique<Preferences>(dir_.filePath("Preferences.ini"));
    preferences_->default_save_folder = dir_.path();
    preferences_->save_format = "xml";
    job_ = NewJob();
  }
  // A stereo job with notes.
  static std::shared_ptr<TranscriptionJob> NewJob() {
    auto job = std::make_shared<TranscriptionJob>();
    // The name has two dots. The proposed export name keeps just the part before the first one, so
    // this job leads to take.xml, not take.one.xml.
    job->input_filename_ = "/music/take.one.mp3";
    job->notes_loaded_ = true;
    job->channel_count_ = 2;
    job->title_ = "Old title";
    return job;
  }
  void TearDown() override {
    // The chooser set by the browse test captures that test's locals by reference, so it must not
    // outlive the test.
    choosers::SetChooser(nullptr);
    // One test moves the process into dir_, which is removed with the fixture; going back first
    // keeps later tests out of a deleted folder.
    QDir::setCurrent(working_folder_);
  }

  // Replaces accepted_ as well, so the spy counts the signals of the newest dialog alone and
  // starts at zero. The caller owns the dialog, while the fixture keeps the job and preferences it
  // works on.
  std::unique_ptr<SaveAsDialog> Open() {
    auto dialog = std::make_unique<SaveAsDialog>(messages_, job_, preferences_.get());
    accepted_ = std::make_unique<QSignalSpy>(dialog.get(), &QDialog::accepted);
    return dialog;
  }

  QLineEdit* Name(SaveAsDialog* d) { return Child<QLineEdit>(d, "filename_lineedit"); }
  // Returns void because ASSERT_GE needs that. A missing item gives index -1 and ends this helper,
  // not the calling test, which goes on with the old format.
  void Choose(SaveAsDialog* d, const QString& item_start) {
    auto* box = Child<QComboBox>(d, "format_combobox");
    const int index = box->findText(item_start, Qt::MatchStartsWith);
    ASSERT_GE(index, 0) << item_start.toStdString();
    box->setCurrentIndex(index);
  }
  QString Touch(const QString& name) { return ui_test::Touch(dir_.filePath(name)); }

  // Declared first and so destroyed last: the folder still exists while the preferences, the job
  // and the spy are torn down.
  QTemporaryDir dir_;
  // Read while the fixture is constructed, before a test body can change the current folder.
  const QString working_folder_ = QDir::currentPath();
  Messages messages_;
  std::unique_ptr<Preferences> preferences_;
  std::shared_ptr<TranscriptionJob> job_;
  std::unique_ptr<QSignalSpy> accepted_;
};

TEST_F(ExportDialogTest, OpensOnTheSavedFormatWithTheProposedName) {
  // Must exist before Open(), so that warnings raised while the dialog is being built are caught
  // too.
  WarningCatcher catcher;
  auto dialog = Open();
  EXPECT_TRUE(catcher.caught().isEmpty()) << catcher.caught().join('\n').toStdString();
  EXPECT_EQ(dialog->windowTitle(), "Save As");
  EXPECT_EQ(dialog->format_, SaveAsDialog::kMusicXml);
  EXPECT_EQ(Name(dialog.get())->text(), dir_.filePath("take.xml"));
  EXPECT_EQ(Child<QLabel>(dialog.get(), "filename_label")->text(), "Filename");
  // The full keyboard is the starting range: key 1 is A0 and key 88 is C8.
  EXPECT_EQ(Child<QLabel>(dialog.get(), "lowest_note_label")->text(), "A0");
  EXPECT_EQ(Child<QLabel>(dialog.get(), "highest_note_label")->text(), "C8");
  dialog->show();
  editor_test::SaveGrab(dialog.get(), "export_dialog_musicxml");

  // The code follows the item's suffix, not its place in the list.
  struct Case {
    const char* save_format;
    bool notes;
    int format;
    const char* name;
  } cases[] = {{"xml", false, SaveAsDialog::kPdf, "take.pdf"},
               {"mid", true, SaveAsDialog::kMidi, "take.mid"},
               {"icdt", false, SaveAsDialog::kDataFile, "take.icdt"},
               {"csv", true, SaveAsDialog::kSpectrogramCsv, "take.csv"}};
  // Without notes the MusicXML item is absent, so a saved "xml" opens on PDF and proposes
  // take.pdf. The data file format does not depend on notes: "icdt" is still honoured with notes
  // set to false.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.save_format);
    preferences_->save_format = c.save_format;
    job_->notes_loaded_ = c.notes;
    auto d = Open();
    EXPECT_EQ(d->format_, c.format);
    EXPECT_EQ(Name(d.get())->text(), dir_.filePath(c.name));
    EXPECT_EQ(
        Child<QComboBox>(d.get(), "format_combobox")->findText("MusicXML", Qt::MatchStartsWith) >=
            0,
        c.notes);
  }
}

TEST_F(ExportDialogTest, ChangingTheFormatReplacesOnlyTheSuffixOfTheFileName) {
  // The last suffix is replaced and earlier dots stay: song.live.xml becomes song.live.mid. A dot
  // in a folder name is no suffix, so /music/a.b/song gains .mid at its end, and a bare trailing
  // dot, as in "song.", takes the new suffix without doubling the dot.
  struct Case {
    const char* before;
    const char* item;
    const char* after;
    int format;
  } cases[] = {
      {"song.live.xml", "MIDI", "song.live.mid", SaveAsDialog::kMidi},
      {"/music/a.b/song", "MIDI", "/music/a.b/song.mid", SaveAsDialog::kMidi},
      {"/music/a.b/song.xml", "IvoryCanvas", "/music/a.b/song.icdt", SaveAsDialog::kDataFile},
      {"/music/song.", "Spectrogram", "/music/song.csv", SaveAsDialog::kSpectrogramCsv},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    // Opens on MusicXML each time, so every case is a real change of format; setting a combobox to
    // its current index would emit no change signal.
    auto dialog = Open();
    Name(dialog.get())->setText(c.before);
    Choose(dialog.get(), c.item);
    EXPECT_EQ(Name(dialog.get())->text(), c.after);
    EXPECT_EQ(dialog->format_, c.format);
  }
}

TEST_F(ExportDialogTest, GroupsFollowTheFormat) {
  auto dialog = Open();
  // isVisible() is false for any child of a hidden window, so the dialog has to be shown before
  // the groups can be told apart.
  dialog->show();
  struct Case {
    const char* item;
    bool options, midi, icdt;
  } cases[] = {{"MusicXML", true, false, false},
               {"IvoryCanvas", false, false, true},
               {"MIDI", true, true, false},
               {"Spectrogram", false, false, false},
               {"PDF", true, false, false}};
  // One dialog runs through all the rows, so a group shown for one format must also go away again
  // for the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    Choose(dialog.get(), c.item);
    EXPECT_EQ(Child<QWidget>(dialog.get(), "options_groupbox")->isVisible(), c.options);
    EXPECT_EQ(Child<QWidget>(dialog.get(), "midi_options_box")->isVisible(), c.midi);
    EXPECT_EQ(Child<QWidget>(dialog.get(), "icdt_options_groupbox")->isVisible(), c.icdt);
  }
}

TEST_F(ExportDialogTest, KeyRangeKeepsTwelveKeysAndTheLabelsFollow) {
  auto dialog = Open();
  auto* lowest = Child<QSpinBox>(dialog.get(), "lowest_note_spinbox");
  auto* highest = Child<QSpinBox>(dialog.get(), "highest_note_spinbox");
  // Keys count from 1 and the range includes both ends. With the lowest at 40, twelve keys reach
  // 40 + 11 = 51, so the requested 45 becomes 51. Key 40 is C4 and key 51 is B4.
  lowest->setValue(40);
  highest->setValue(45);
  EXPECT_EQ(highest->value(), 51);
  EXPECT_EQ(Child<QLabel>(dialog.get(), "lowest_note_label")->text(), "C4");
  EXPECT_EQ(Child<QLabel>(dialog.get(), "highest_note_label")->text(), "B4");

  // The lowest goes down first, since a lowest of 40 would hold the highest at 51 or above. With
  // the highest at 20, the lowest can rise to 20 - 11 = 9, so 15 ends up as 9 and the highest
  // stays put.
  lowest->setValue(1);
  highest->setValue(20);
  lowest->setValue(15);
  EXPECT_EQ(lowest->value(), 9);
  EXPECT_EQ(highest->value(), 20);

  auto* treble = Child<QSpinBox>(dialog.get(), "treble_start_spinbox");
  treble->setValue(52);
  EXPECT_EQ(Child<QLabel>(dialog.get(), "treble_start_label")->text(), "C5");
  // With the treble clef alone there is no split between clefs, so the start key has nothing to
  // set and is disabled.
  Child<QRadioButton>(dialog.get(), "treble_clef_only_checkbox")->setChecked(true);
  EXPECT_FALSE(treble->isEnabled());
  auto* velocity = Child<QSpinBox>(dialog.get(), "constant_volume_spinbox");
  EXPECT_FALSE(velocity->isEnabled());
  Child<QCheckBox>(dialog.get(), "constant_volume_checkbox")->setChecked(true);
  EXPECT_TRUE(velocity->isEnabled());

  // Reset restores the limits along with the values: the lowest may reach 88 - 11 = 77 and the
  // highest may fall to 1 + 11 = 12. The treble start is enabled again, so the choice of the
  // treble clef alone is undone too.
  Child<QPushButton>(dialog.get(), "reset_button")->click();
  EXPECT_EQ(lowest->value(), 1);
  EXPECT_EQ(highest->value(), 88);
  EXPECT_EQ(treble->value(), 40);
  EXPECT_TRUE(treble->isEnabled());
  EXPECT_EQ(lowest->maximum(), 77);
  EXPECT_EQ(highest->minimum(), 12);
}

TEST_F(ExportDialogTest, AnExistingFileIsReplacedOnlyAfterYes) {
  const QString existing = Touch("take.xml");
  auto dialog = Open();
  ASSERT_EQ(Name(dialog.get())->text(), existing);
  Child<QLineEdit>(dialog.get(), "title_line_edit")->setText("Kept title");

  // The lambda describes a dialog that has not been accepted: the name and title are still as
  // typed, and the job has received no path.
  ui_test::ExpectOverwriteAskedNoThenYes(dialog.get(), messages_, [&] {
    EXPECT_EQ(Name(dialog.get())->text(), existing);
    EXPECT_EQ(Child<QLineEdit>(dialog.get(), "title_line_edit")->text(), "Kept title");
    EXPECT_TRUE(job_->musicxml_filename_.isEmpty());
  });
  EXPECT_EQ(job_->musicxml_filename_, existing);
  // The save records the last export once it has succeeded, not the dialog.
  EXPECT_TRUE(job_->current_file_path_.isEmpty());
}

TEST_F(ExportDialogTest, TheLastExportIsMarkedAndReplacedWithoutAQuestion) {
  // The proposed name, take.icdt in the same folder, equals this path, so the dialog opens with
  // its name already marked as the last export.
  job_->current_file_path_ = Touch("take.icdt");
  preferences_->save_format = "icdt";
  auto dialog = Open();
  dialog->show();
  auto* label = Child<QLabel>(dialog.get(), "filename_label");
  EXPECT_EQ(label->text(), "Filename (overwrite, no prompt)");
  EXPECT_EQ(label->styleSheet(), "color: #fbc567");
  EXPECT_EQ(Name(dialog.get())->styleSheet(), "color: #fbc567");
  const QImage shot = editor_test::SaveGrab(dialog.get(), "export_dialog_last_export");
  // The style sheet text does not prove that the colour is painted, so this looks for pixels near
  // it and wants more than 2% of the label's area.
  EXPECT_GT(editor_test::ShareNear(shot, label->geometry(), QColor("#fbc567"), 40), 0.02);

  // The mark follows the text: it goes for another name and returns when the old path is typed
  // again, which the rest of the test relies on.
  Name(dialog.get())->setText(dir_.filePath("other.icdt"));
  EXPECT_EQ(label->text(), "Filename");
  EXPECT_TRUE(label->styleSheet().isEmpty());
  Name(dialog.get())->setText(job_->current_file_path_);

  // Armed before accept(), because a modal question would block inside that call. If one did
  // appear, "No" would keep the dialog from being accepted and the count below would fail.
  auto answer = AnswerNextModal("No", 300);
  dialog->accept();
  EXPECT_EQ(accepted_->size(), 1);
  // Waits longer than the 300 given above before checking that no question was answered.
  QTest::qWait(400);
  EXPECT_FALSE(answer->answered);
}

TEST_F(ExportDialogTest, OkIsDisabledWhileTheNameIsEmpty) {
  auto dialog = Open();
  QPushButton* ok =
      Child<QDialogButtonBox>(dialog.get(), "buttonBox")->button(QDialogButtonBox::Ok);
  EXPECT_TRUE(ok->isEnabled());
  Name(dialog.get())->clear();
  EXPECT_FALSE(ok->isEnabled());
  // Called directly, accept() bypasses the disabled button, so the dialog itself has to refuse an
  // empty name.
  dialog->accept();
  EXPECT_EQ(accepted_->size(), 0);
  QTest::keyClicks(Name(dialog.get()), "x");
  EXPECT_TRUE(ok->isEnabled());
}

TEST_F(ExportDialogTest, AcceptWritesOnlyTheChosenFormatsFields) {
  struct Case {
    const char* item;
    const char* save_format;
    // Applies to a snapshot the changes that this format should make. Fields it leaves alone must
    // keep their earlier values, so a stray write to any of them fails the comparison.
    std::function<void(JobFields&, const QString& path)> expect;
  } cases[] = {
      {"MusicXML", "xml",
       [](JobFields& f, const QString& p) {
         f.musicxml = p;
         f.title = "New title";
       }},
      {"IvoryCanvas", "icdt",
       [](JobFields& f, const QString& p) {
         f.icdt = p;
         f.compact = true;
         f.mono = true;
       }},
      {"MIDI", "mid",
       [](JobFields& f, const QString& p) {
         f.midi = p;
         f.fixed_velocity = true;
         f.velocity = 100;
       }},
      {"Spectrogram", "csv", [](JobFields& f, const QString& p) { f.csv = p; }},
      {"PDF", "pdf", [](JobFields& f, const QString& p) { f.pdf = p; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    // The previous pass stored its own format here on accept, so it is put back to open the dialog
    // on MusicXML again.
    preferences_->save_format = "xml";
    auto dialog = Open();
    Choose(dialog.get(), c.item);
    // Every entry of every format is changed; only the chosen format's reach the job.
    Child<QLineEdit>(dialog.get(), "title_line_edit")->setText("New title");
    Child<QCheckBox>(dialog.get(), "icdt_compact_checkbox")->setChecked(true);
    Child<QCheckBox>(dialog.get(), "mono_audio_checkbox")->setChecked(true);
    Child<QCheckBox>(dialog.get(), "constant_volume_checkbox")->setChecked(true);
    Child<QSpinBox>(dialog.get(), "constant_volume_spinbox")->setValue(100);
    // The name typed next is relative. The job must receive it as an absolute path, resolved
    // against this folder: relative.mid becomes dir_/relative.mid.
    QDir::setCurrent(dir_.path());
    Name(dialog.get())->setText("relative." + QString(c.save_format));
    const JobFields before = JobFields::Of(*job_);
    dialog->accept();
    ASSERT_EQ(accepted_->size(), 1);

    JobFields expected = before;
    c.expect(expected, dir_.filePath("relative." + QString(c.save_format)));
    EXPECT_EQ(JobFields::Of(*job_), expected);
    EXPECT_EQ(preferences_->save_format, c.save_format);
    // A new job puts the fields back to their starting values. Otherwise compact, once set by the
    // data file pass, would hide an unwanted write of true in the MIDI pass.
    job_ = NewJob();
  }
}

TEST_F(ExportDialogTest, SheetMusicOptionsAreWrittenForEveryFormat) {
  // The list has no entry that gives back 3: it shows as index 2, and accepting writes 4.
  preferences_->sheet_music_options.smallest_note_divisions = 3;
  preferences_->sheet_music_options.use_treble_clef = false;
  // The spectrogram format hides the options group, yet accepting still writes its values to the
  // job.
  preferences_->save_format = "csv";
  auto dialog = Open();
  EXPECT_EQ(Child<QComboBox>(dialog.get(), "smallest_note_combobox")->currentIndex(), 2);
  EXPECT_TRUE(Child<QRadioButton>(dialog.get(), "bass_clef_only_checkbox")->isChecked());
  Child<QSpinBox>(dialog.get(), "octave_shift_spinbox")->setValue(-1);
  Child<QSpinBox>(dialog.get(), "semitone_shift_spinbox")->setValue(5);
  Child<QSpinBox>(dialog.get(), "lowest_note_spinbox")->setValue(10);
  Child<QRadioButton>(dialog.get(), "remove_outside_notes_radio_button")->setChecked(true);
  dialog->accept();

  const SheetMusicOptions& o = job_->sheet_music_options_;
  EXPECT_EQ(o.smallest_note_divisions, 4);
  EXPECT_FALSE(o.use_treble_clef);
  EXPECT_TRUE(o.use_bass_clef);
  EXPECT_EQ(o.octave_shift, -1);
  EXPECT_EQ(o.semitone_shift, 5);
  // Both shifts are combined in semitones: -1 * 12 + 5 = -7.
  EXPECT_EQ(o.key_shift, -7);
  // The spin boxes count keys from 1 and the stored indices from 0, so 10 becomes 9, the untouched
  // 88 becomes 87 and the treble start of 40 becomes 39.
  EXPECT_EQ(o.lowest_note_idx, 9);
  EXPECT_EQ(o.highest_note_idx, 87);
  EXPECT_EQ(o.treble_start_idx, 39);
  EXPECT_TRUE(o.remove_notes_outside_range);
  // Not asked to be the default.
  EXPECT_EQ(preferences_->sheet_music_options.octave_shift, 0);
}

TEST_F(ExportDialogTest, RejectingWritesNothing) {
  job_->current_file_path_ = "/music/earlier.icdt";
  const JobFields before = JobFields::Of(*job_);
  auto dialog = Open();
  Choose(dialog.get(), "MIDI");
  Child<QSpinBox>(dialog.get(), "octave_shift_spinbox")->setValue(2);
  // Even with this box ticked, rejecting must leave the preferences alone, both the shift and the
  // saved format.
  Child<QCheckBox>(dialog.get(), "make_default_checkbox")->setChecked(true);
  Name(dialog.get())->setText("/music/earlier.icdt");
  dialog->reject();
  EXPECT_EQ(JobFields::Of(*job_), before);
  EXPECT_EQ(job_->sheet_music_options_.octave_shift, 0);
  EXPECT_EQ(preferences_->sheet_music_options.octave_shift, 0);
  EXPECT_EQ(preferences_->save_format, "xml");
}

TEST_F(ExportDialogTest, AOneChannelJobSavesMonoAudio) {
  job_->channel_count_ = 1;
  preferences_->save_format = "icdt";
  auto dialog = Open();
  auto* mono = Child<QCheckBox>(dialog.get(), "mono_audio_checkbox");
  // With one channel there is no choice to make, so the box is ticked and locked, and accepting
  // still writes true to the job.
  EXPECT_TRUE(mono->isChecked());
  EXPECT_FALSE(mono->isEnabled());
  dialog->accept();
  EXPECT_TRUE(job_->icdt_mono_audio_);
}

TEST_F(ExportDialogTest, BrowseAsksForTheFormatsFileWithoutItsOwnOverwriteQuestion) {
  QList<choosers::Request> asked;
  QString answer = "/music/chosen.mid";
  // The answer is captured by reference, so clearing it later makes the second click receive an
  // empty path, which must leave the name as it was.
  choosers::SetChooser([&](const choosers::Request& r) {
    asked << r;
    return answer;
  });
  preferences_->save_format = "mid";
  auto dialog = Open();
  Child<QPushButton>(dialog.get(), "browse_button")->click();
  EXPECT_EQ(Name(dialog.get())->text(), "/music/chosen.mid");
  answer.clear();
  Child<QPushButton>(dialog.get(), "browse_button")->click();
  EXPECT_EQ(Name(dialog.get())->text(), "/music/chosen.mid");
  ASSERT_EQ(asked.size(), 2);
  EXPECT_EQ(asked[0].kind, choosers::Request::kSaveFile);
  EXPECT_TRUE(asked[0].caption.isEmpty());
  EXPECT_EQ(asked[0].start, dir_.filePath("take.mid"));
  EXPECT_EQ(asked[0].filter, "MIDI (*.mid)");
  EXPECT_EQ(asked[0].selected_filter, "MIDI (*.mid)");
  // The export dialog asks about replacing a file when it is accepted; a second question from the
  // file chooser would be one too many.
  EXPECT_TRUE(asked[0].options.testFlag(QFileDialog::DontConfirmOverwrite));
}

// "Save as default" serves the rest of the run with the whole set; the settings file keeps no
// shift.
TEST(ExportDialogDefaultsTest, DefaultsReachTheNextJobButNotTheSettingsFile) {
  editor_test::SeedPreferences();
  Messages messages;
  QString ini;
  {
    JobManager manager(true, QString());
    auto job = manager.NewJob();
    job->input_filename_ = "/music/take.mp3";
    job->notes_loaded_ = true;
    SaveAsDialog dialog(messages, job, &manager.preferences_);
    dialog.findChild<QSpinBox*>("octave_shift_spinbox")->setValue(1);
    dialog.findChild<QSpinBox*>("semitone_shift_spinbox")->setValue(2);
    dialog.findChild<QSpinBox*>("lowest_note_spinbox")->setValue(5);
    dialog.findChild<QCheckBox*>("make_default_checkbox")->setChecked(true);
    dialog.accept();

    // A job made after accepting takes the stored defaults, shifts included: 1 * 12 + 2 = 14
    // semitones, and key 5 is index 4.
    const SheetMusicOptions next = manager.NewJob()->sheet_music_options_;
    EXPECT_EQ(next.octave_shift, 1);
    EXPECT_EQ(next.semitone_shift, 2);
    EXPECT_EQ(next.key_shift, 14);
    EXPECT_EQ(next.lowest_note_idx, 4);
    ASSERT_TRUE(manager.preferences_.Save());
    ini = QDir(editor_test::DataFolder()).filePath("Preferences.ini");
  }
  // Read only after the block has destroyed the manager, so the values come from the file. The key
  // range survives, while all three shifts are back at 0.
  Preferences reloaded(ini);
  EXPECT_EQ(reloaded.sheet_music_options.octave_shift, 0);
  EXPECT_EQ(reloaded.sheet_music_options.semitone_shift, 0);
  EXPECT_EQ(reloaded.sheet_music_options.key_shift, 0);
  EXPECT_EQ(reloaded.sheet_music_options.lowest_note_idx, 4);
  // The test saved its own defaults to the shared data folder, so the preferences are seeded again
  // for the tests that follow.
  editor_test::SeedPreferences();
}

}  // namespace
