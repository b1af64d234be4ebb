/*
 * Operates the dialogs and the file-queue row through their child widgets and checks what reaches
 * the preferences, the signals and the screen. The preferences fixture gives each test a fresh
 * file in a temporary folder and puts its own functions in place of the core count and, where
 * needed, the file choosers; these hooks are global, so they are removed after each test. A
 * WarningCatcher set up before a dialog is constructed shows slots that found no signal. The last
 * test saves pictures of the forms and looks for expected colours in them.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest/QTest>
#include <memory>

#include "DialogTestSupport.h"
#include "ImageChecks.h"
#include "WarningCatcher.h"
#include "core/Messages.h"
#include "core/Preferences.h"
#include "ui/AboutDialog.h"
#include "ui/Choosers.h"
#include "ui/FeedbackDialog.h"
#include "ui/FileQueueItem.h"
#include "ui/PreferencesDialog.h"
#include "ui/UiResources.h"
#include "ui_MainWindow.h"

namespace {

using ui_test::Child;

// The first argument of each recorded emission, in order; the spied signal must therefore have at
// least one.
QStringList Texts(const QSignalSpy& spy) {
  QStringList texts;
  for (const QList<QVariant>& args : spy)
    texts << args.at(0).toString();
  return texts;
}

// The seven settings the dialog edits, to compare before and after.
struct DialogSettings {
  bool updates, open_sheet_music, usage;
  int threads;
  QString save_folder;
  bool internal_viewer;
  QString program;
  bool operator==(const DialogSettings& o) const {
    return updates == o.updates && open_sheet_music == o.open_sheet_music && usage == o.usage &&
           threads == o.threads && save_folder == o.save_folder &&
           internal_viewer == o.internal_viewer && program == o.program;
  }
};

// The values are matched to the fields by position, so the order has to follow DialogSettings; two
// swapped bools would still compile.
DialogSettings Snapshot(const Preferences& p) {
  return {p.check_for_updates_on_open, p.open_sheet_music_after_processing,
          p.send_usage_information,    p.thread_count,
          p.default_save_folder,       p.use_internal_viewer,
          p.external_viewer_path};
}

class PreferencesDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    preferences_ = std::make_unique<Preferences>(dir_.filePath("Preferences.ini"));
    // Each of the seven values differs from what EditAll enters, so a setting that accept() failed
    // to write would show.
    preferences_->check_for_updates_on_open = true;
    preferences_->open_sheet_music_after_processing = false;
    preferences_->send_usage_information = true;
    preferences_->thread_count = 3;
    preferences_->default_save_folder = "/music/out";
    preferences_->use_internal_viewer = true;
    preferences_->external_viewer_path = "/opt/notation/bin/score";
    // Reads cores_ at each call, so a test can change it before it opens a dialog. The function
    // holds this fixture's address and must not outlive it.
    choosers::SetIdealThreadCount([this] { return cores_; });
  }
  // The chooser is reset here although only one test sets it, because that test's function refers
  // to its local variables.
  void TearDown() override {
    choosers::SetIdealThreadCount(nullptr);
    choosers::SetChooser(nullptr);
  }

  // The spy starts after construction, so anything logged while the dialog fills its form is not
  // recorded. Each call replaces the spy, and log_ follows the latest dialog.
  std::unique_ptr<PreferencesDialog> Open() {
    auto dialog = std::make_unique<PreferencesDialog>(preferences_.get(), &messages_);
    log_ = std::make_unique<QSignalSpy>(dialog.get(), &PreferencesDialog::log_message);
    return dialog;
  }

  // Changes all seven entries in the form.
  void EditAll(PreferencesDialog* d) {
    Child<QCheckBox>(d, "auto_check_for_updates_checkbox")->setChecked(false);
    Child<QCheckBox>(d, "auto_open_sheet_music_checkbox")->setChecked(true);
    Child<QCheckBox>(d, "send_usage_checkbox")->setChecked(false);
    Child<QSlider>(d, "thread_count_slider")->setValue(5);
    Child<QLineEdit>(d, "default_save_folder_line_edit")->setText("/elsewhere");
    // Choosing the external program unchecks the other radio button, which is how
    // use_internal_viewer becomes false.
    Child<QRadioButton>(d, "external_program_radio_button")->setChecked(true);
    Child<QLineEdit>(d, "external_program_line_edit")->setText("/usr/bin/notation");
  }

  QTemporaryDir dir_;
  Messages messages_;
  std::unique_ptr<Preferences> preferences_;
  int cores_ = 8;
  std::unique_ptr<QSignalSpy> log_;
};

TEST_F(PreferencesDialogTest, OpensOnThePreferencesWithoutUnmatchedSlots) {
  // Has to exist before the dialog, since the slots are connected during construction.
  WarningCatcher catcher;
  auto dialog = Open();
  EXPECT_TRUE(catcher.caught().isEmpty()) << catcher.caught().join('\n').toStdString();
  EXPECT_EQ(dialog->windowTitle(), "Preferences");
  EXPECT_TRUE(Child<QCheckBox>(dialog.get(), "auto_check_for_updates_checkbox")->isChecked());
  EXPECT_FALSE(Child<QCheckBox>(dialog.get(), "auto_open_sheet_music_checkbox")->isChecked());
  // Read-only stops typing but not setText(), so EditAll can still fill the field.
  EXPECT_TRUE(Child<QLineEdit>(dialog.get(), "default_save_folder_line_edit")->isReadOnly());
  EXPECT_EQ(Child<QLineEdit>(dialog.get(), "default_save_folder_line_edit")->text(), "/music/out");
  EXPECT_TRUE(Child<QRadioButton>(dialog.get(), "internal_viewer_radio_button")->isChecked());
  EXPECT_EQ(Child<QLineEdit>(dialog.get(), "external_program_line_edit")->text(),
            "/opt/notation/bin/score");
  EXPECT_EQ(Child<QLabel>(dialog.get(), "thread_count_label")->text(),
            "CPU Usage - Number of processor cores to use (3)");
}

TEST_F(PreferencesDialogTest, AcceptWritesTheSevenSettingsAndRejectWritesNone) {
  const DialogSettings before = Snapshot(*preferences_);
  {
    // This dialog is gone before the preferences are compared, so a write on destruction would be
    // noticed too.
    auto dialog = Open();
    EditAll(dialog.get());
    dialog->reject();
  }
  EXPECT_TRUE(Snapshot(*preferences_) == before);

  auto dialog = Open();
  EditAll(dialog.get());
  dialog->accept();
  const DialogSettings after = Snapshot(*preferences_);
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_TRUE(after ==
              (DialogSettings{false, true, false, 5, "/elsewhere", false, "/usr/bin/notation"}));
}

TEST_F(PreferencesDialogTest, ThreadSliderRunsToTheIdealCount) {
  // With no usable core count (0 or -1) the slider ends at 6. A stored value is brought into the
  // range: 9 becomes 6, 16 becomes 8 with eight cores, and 0 becomes 1.
  struct Case {
    int cores, stored, maximum, shown;
  } cases[] = {{0, 3, 6, 3}, {-1, 9, 6, 6}, {8, 16, 8, 8}, {8, 0, 8, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cores);
    cores_ = c.cores;
    preferences_->thread_count = c.stored;
    auto dialog = Open();
    auto* slider = Child<QSlider>(dialog.get(), "thread_count_slider");
    EXPECT_EQ(slider->minimum(), 1);
    EXPECT_EQ(slider->maximum(), c.maximum);
    EXPECT_EQ(slider->value(), c.shown);
    // Accepting without an edit stores the value shown, so an out-of-range count is corrected in
    // the preferences: 16 turns into 8.
    dialog->accept();
    EXPECT_EQ(preferences_->thread_count, c.shown);
  }
}

TEST_F(PreferencesDialogTest, ChoosersFillTheFieldsAndACancelledOneChangesNothing) {
  QList<choosers::Request> asked;
  QString answer = "/chosen/folder";
  // Captures by reference, so a new value of answer changes the next reply, and each request is
  // kept for the checks below.
  choosers::SetChooser([&](const choosers::Request& r) {
    asked << r;
    return answer;
  });
  auto dialog = Open();
  auto* folder = Child<QLineEdit>(dialog.get(), "default_save_folder_line_edit");
  auto* program = Child<QLineEdit>(dialog.get(), "external_program_line_edit");

  QTest::mouseClick(Child<QToolButton>(dialog.get(), "save_folder_browse_button"), Qt::LeftButton);
  EXPECT_EQ(folder->text(), "/chosen/folder");
  answer = "/chosen/program";
  QTest::mouseClick(Child<QToolButton>(dialog.get(), "external_program_button"), Qt::LeftButton);
  EXPECT_EQ(program->text(), "/chosen/program");
  // An empty answer stands for a cancelled chooser; both fields must keep their text.
  answer.clear();
  QTest::mouseClick(Child<QToolButton>(dialog.get(), "save_folder_browse_button"), Qt::LeftButton);
  QTest::mouseClick(Child<QToolButton>(dialog.get(), "external_program_button"), Qt::LeftButton);
  EXPECT_EQ(folder->text(), "/chosen/folder");
  EXPECT_EQ(program->text(), "/chosen/program");

  // The cancelled requests count as well: two for the folder and two for the program.
  ASSERT_EQ(asked.size(), 4);
  EXPECT_EQ(asked[0].kind, choosers::Request::kFolder);
  EXPECT_EQ(asked[0].caption, "Set sheet music destination folder");
  // The chooser starts from what the field held before the click, here the stored folder.
  EXPECT_EQ(asked[0].start, "/music/out");
  EXPECT_EQ(asked[0].parent, dialog.get());
  EXPECT_EQ(asked[1].kind, choosers::Request::kOpenFile);
  EXPECT_EQ(asked[1].caption, "Select external music notation program");
  EXPECT_EQ(asked[1].start, "/opt/notation/bin/score");
  EXPECT_TRUE(asked[1].filter.isEmpty());

  dialog->accept();
  EXPECT_EQ(preferences_->default_save_folder, "/chosen/folder");
  EXPECT_EQ(preferences_->external_viewer_path, "/chosen/program");
}

TEST_F(PreferencesDialogTest, LogsEachChangeAndTheSave) {
  auto dialog = Open();
  // The cases share one dialog and run in order, so accept() comes last. Each edit really changes
  // its widget, such as the slider from 3 to 7, because setting the present value would send no
  // signal.
  struct Case {
    std::function<void()> change;
    const char* line;
  } cases[] = {
      {[&] { Child<QSlider>(dialog.get(), "thread_count_slider")->setValue(7); },
       "Thread count: value=7"},
      {[&] { Child<QCheckBox>(dialog.get(), "send_usage_checkbox")->setChecked(false); },
       "Send usage information: value=0"},
      {[&] {
         Child<QCheckBox>(dialog.get(), "auto_check_for_updates_checkbox")->setChecked(false);
       },
       "Auto check for updates: value=0"},
      {[&] { Child<QCheckBox>(dialog.get(), "auto_open_sheet_music_checkbox")->setChecked(true); },
       "Auto open sheet music: value=1"},
      {[&] { dialog->accept(); }, "Preferences saved"},
  };
  for (const Case& c : cases) {
    log_->clear();
    c.change();
    // Compares the whole list, so a change that logged twice, or a save that logged the settings
    // again, would fail.
    EXPECT_EQ(Texts(*log_), QStringList(c.line));
  }
  EXPECT_EQ(Child<QLabel>(dialog.get(), "thread_count_label")->text(),
            "CPU Usage - Number of processor cores to use (7)");
}

class FeedbackDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Lives only for this function, so it covers the construction and is gone before the test body
    // runs.
    WarningCatcher catcher;
    dialog_ = std::make_unique<FeedbackDialog>(messages_);
    EXPECT_TRUE(catcher.caught().isEmpty());
    text_ = Child<QPlainTextEdit>(dialog_.get(), "feedback_textedit");
  }

  // Finds a button by its full visible text and gives null when none has it, so callers check
  // before they click.
  QPushButton* Button(const QString& text) {
    for (QAbstractButton* b : Child<QDialogButtonBox>(dialog_.get(), "buttonBox")->buttons())
      if (b->text() == text)
        return qobject_cast<QPushButton*>(b);
    return nullptr;
  }

  Messages messages_;
  std::unique_ptr<FeedbackDialog> dialog_;
  QPlainTextEdit* text_ = nullptr;
};

// Tries both ways in: a paste of 1500 characters at once and 1010 single key presses, of which the
// last 11 must have no effect. The repeating alphabet shows whether the kept text is really the
// beginning.
TEST_F(FeedbackDialogTest, LongTextIsCutTo999WithTheCursorAtTheEnd) {
  QString long_text;
  for (int i = 0; i < 1500; ++i)
    long_text += QChar('a' + i % 26);

  text_->setFocus();
  QApplication::clipboard()->setText(long_text);
  text_->paste();
  EXPECT_EQ(text_->toPlainText(), long_text.left(999));
  EXPECT_EQ(text_->textCursor().position(), 999);

  text_->clear();
  QTest::keyClicks(text_, long_text.left(1010));
  EXPECT_EQ(text_->toPlainText(), long_text.left(999));
  EXPECT_EQ(text_->textCursor().position(), 999);
}

// The emoji takes two UTF-16 units, at positions 998 and 999. A plain cut to 999 units would keep
// half of it, so the text has to end at 998, without the tail either.
TEST_F(FeedbackDialogTest, ASurrogatePairAtTheLimitIsDroppedWhole) {
  const QString face = QString::fromUcs4(U"\U0001F600");
  ASSERT_EQ(face.size(), 2);
  text_->setPlainText(QString(998, 'x') + face + "tail");
  EXPECT_EQ(text_->toPlainText(), QString(998, 'x'));
  EXPECT_EQ(text_->textCursor().position(), 998);
}

TEST_F(FeedbackDialogTest, SendEmitsTheEntriesAndStaysOpenCancelCloses) {
  EXPECT_EQ(dialog_->windowTitle(), "Send Feedback");
  EXPECT_EQ(Child<QDialogButtonBox>(dialog_.get(), "buttonBox")->button(QDialogButtonBox::Ok),
            nullptr);
  auto* email = Child<QLineEdit>(dialog_.get(), "email_textedit");
  // The address field stops at 75 characters, so the last 25 key presses are lost.
  QTest::keyClicks(email, QString(100, 'm'));
  EXPECT_EQ(email->text(), QString(75, 'm'));

  // Shown first, since the checks that Send leaves the dialog open and Cancel closes it rely on
  // isVisible().
  dialog_->show();
  QSignalSpy sent(dialog_.get(), &FeedbackDialog::SendFeedback);
  Child<QComboBox>(dialog_.get(), "category_combobox")->setCurrentIndex(2);
  text_->setPlainText("More keys, please.");
  email->clear();
  ASSERT_NE(Button("Send"), nullptr);
  QTest::mouseClick(Button("Send"), Qt::LeftButton);
  ASSERT_EQ(sent.size(), 1);
  // The arguments are the category index, the address and the text, in that order; an empty
  // address does not hold back the sending.
  EXPECT_EQ(sent[0], (QList<QVariant>{2, QString(), QString("More keys, please.")}));
  EXPECT_TRUE(dialog_->isVisible());

  QTest::mouseClick(Button("Cancel"), Qt::LeftButton);
  EXPECT_FALSE(dialog_->isVisible());
  EXPECT_EQ(sent.size(), 1);
}

TEST(AboutDialogTest, ShowsNameAndVersionWithOkOnlyAndAFixedSize) {
  Messages messages;
  WarningCatcher catcher;
  AboutDialog dialog(messages);
  EXPECT_TRUE(catcher.caught().isEmpty());
  EXPECT_EQ(dialog.windowTitle(), "About");
  EXPECT_EQ(Child<QLabel>(&dialog, "about_label")->text(), "IvoryCanvas 4.1.4");
  auto* box = Child<QDialogButtonBox>(&dialog, "button_box");
  EXPECT_EQ(box->button(QDialogButtonBox::Cancel), nullptr);
  ASSERT_NE(box->button(QDialogButtonBox::Ok), nullptr);
  EXPECT_EQ(box->buttons().size(), 1);
  // Showing the dialog makes its layout apply the size limits, so they are compared only
  // afterwards.
  dialog.show();
  EXPECT_EQ(dialog.layout()->sizeConstraint(), QLayout::SetFixedSize);
  EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
  QTest::mouseClick(box->button(QDialogButtonBox::Ok), Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST(FileQueueItemTest, ShowsTheBaseNameAndProgressAndItsButtonCancels) {
  FileQueueItem item("/music/take.one.mp3");
  auto* line = item.findChild<QLineEdit*>();
  ASSERT_NE(line, nullptr);
  EXPECT_TRUE(line->isReadOnly());
  // The name ends at the first dot, not the last: "take.one.mp3" gives "take".
  EXPECT_EQ(line->text(), "take");
  item.SetProgress(42);
  EXPECT_EQ(line->text(), "take: 42%");

  auto* button = item.findChild<QToolButton*>();
  ASSERT_NE(button, nullptr);
  // An icon does not scale a bitmap up, so getting the full 72 by 72 pixels shows that the source
  // is large enough.
  const QPixmap icon = button->icon().pixmap(72, 72);
  EXPECT_EQ(icon.size(), QSize(72, 72));
  QSignalSpy cancel(&item, &FileQueueItem::Cancel);
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(cancel.size(), 1);
}

}  // namespace

namespace {

// Each form as a person sees it; the PNGs go to the test's output folder.
TEST(FormScreenshotsTest, IconsAndTextsAppearOnScreen) {
  InitUiResources();
  Messages messages;
  QMainWindow window;
  Ui_MainWindow form;
  form.setupUi(&window);
  window.show();
  const QImage main = editor_test::SaveGrab(&window, "main_window_form");
  // A widget's geometry is relative to its parent, while the picture covers the whole window, so
  // the rectangle is moved into window coordinates.
  const QRect stop = form.stop_button->geometry().translated(
      form.stop_button->parentWidget()->mapTo(&window, QPoint()));
  // A button whose icon did not appear would lack this red; more than a tenth of its area has to
  // be near it.
  EXPECT_GT(editor_test::ShareNear(main, stop, QColor("#c0392b"), 30), 0.1);
  form.editor_tabs->setCurrentIndex(1);
  editor_test::SaveGrab(&window, "main_window_form_measures");

  FileQueueItem row("/music/take.one.mp3");
  row.SetProgress(42);
  row.resize(240, 30);
  row.show();
  const QImage row_shot = editor_test::SaveGrab(&row, "file_queue_row");
  const QWidget* cancel = row.findChild<QToolButton*>();
  // No translation here: the row is a window of its own, so the button's geometry fits the picture
  // as long as the button is its direct child.
  EXPECT_GT(editor_test::ShareNear(row_shot, cancel->geometry(), QColor("#c0392b"), 30), 0.1);

  AboutDialog about(messages);
  about.show();
  const QImage about_shot = editor_test::SaveGrab(&about, "about_dialog");
  const QWidget* label = about.findChild<QLabel*>("about_label");
  // A blank label would have just its background colour; drawn text adds more.
  EXPECT_GT(editor_test::DistinctColors(about_shot, label->geometry()).size(), 2u);

  // Declared before the preferences, so the folder is removed only after they are destroyed. The
  // new file also keeps the user's own settings out of the picture.
  QTemporaryDir dir;
  Preferences preferences(dir.filePath("Preferences.ini"));
  PreferencesDialog preferences_dialog(&preferences, &messages);
  preferences_dialog.show();
  editor_test::SaveGrab(&preferences_dialog, "preferences_dialog");
  FeedbackDialog feedback(messages);
  feedback.show();
  editor_test::SaveGrab(&feedback, "feedback_dialog");
}

}  // namespace
