/*
 * Drives a real main window through drag and drop, the Open command, menu actions and closing a
 * file, and checks what reaches the job queue, the log, the title and the controls. The fixture
 * makes temporary song and output folders and a window whose queue is held back, so queued jobs
 * can be read straight from the manager. Answers to dialogs and choosers have to be set up before
 * the step that opens them, because that step returns only once the dialog is gone.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include "DialogTestSupport.h"
#include "MainWindowTestSupport.h"
#include "ModalAnswer.h"
#include "SyntheticJob.h"
#include "TestLog.h"
#include "core/Constants.h"
#include "core/TranscriptionJob.h"
#include "ui/Choosers.h"
#include "ui/FileQueueItem.h"
#include "ui_MainWindow.h"

namespace {

using editor_test::AnswerNextModal;

QStringList QueuedInputs(const JobManager& jm) {
  QStringList inputs;
  for (const auto& job : jm.queue_)
    inputs << job->input_filename_;
  return inputs;
}

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    QDir(dir_.path()).mkpath("songs");
    QDir(dir_.path()).mkpath("out");
    f_ = std::make_unique<WindowFixture>();
    // Output paths are derived from this folder and the input's base name: songs/A.wav gives
    // out/A.xml.
    f_->jm->preferences_.default_save_folder = dir_.filePath("out");
    f_->jm->StartupTasks();  // opens the log; queued jobs then start: drops stay unqueued below
    f_->jm->started_ = false;
    w_ = f_->Open();
  }
  void TearDown() override {
    // The chooser is set through a free function, not on the fixture, and its lambdas hold
    // references to a test's locals, so it has to go before the next test runs.
    choosers::SetFilesChooser(nullptr);
    f_->jm->queue_.clear();
    f_.reset();
  }
  QString Song(const QString& name) { return ui_test::Touch(dir_.filePath("songs/" + name)); }

  void Drop(const QList<QUrl>& urls) {
    // The events only point at this data. sendEvent returns after the window has handled the
    // event, so a local object lives long enough, and a drop that opens a dialog blocks there
    // until the dialog is answered.
    QMimeData data;
    data.setUrls(urls);
    w_->show();
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w_, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w_, &drop);
  }

  QTemporaryDir dir_;
  std::unique_ptr<WindowFixture> f_;
  MainWindow* w_ = nullptr;
};

TEST_F(FilesTest, SeveralDroppedFilesAreQueuedInOrderWithoutADialog) {
  const QString b = Song("b.wav");
  const QString a = Song("A.wav");
  const QString data = Song("song.icdt");
  // The web address is passed over, and the data file is counted but not queued beside audio
  // files: four URLs give count=3 in the log and two jobs. The dropped order b, A becomes A, b.
  Drop({QUrl::fromLocalFile(b), QUrl::fromLocalFile(a), QUrl::fromLocalFile(data),
        QUrl("https://example.org/c.wav")});
  EXPECT_EQ(QueuedInputs(*f_->jm), QStringList({a, b}));
  ASSERT_EQ(f_->jm->queue_.size(), 2u);
  EXPECT_EQ(f_->jm->queue_[0]->musicxml_filename_, dir_.filePath("out/A.xml"));
  EXPECT_EQ(f_->jm->queue_[1]->musicxml_filename_, dir_.filePath("out/b.xml"));
  EXPECT_EQ(f_->jm->preferences_.default_song_folder, dir_.filePath("songs"));
  for (const auto& job : f_->jm->queue_) {
    ASSERT_NE(job->queue_item_, nullptr);
    EXPECT_NE(w_->ui_->file_queue_layout->indexOf(job->queue_item_), -1);
  }
  EXPECT_TRUE(LogHas(*f_->jm, "Drag and drop"));
  EXPECT_TRUE(LogHas(*f_->jm, "Adding files to queue: count=3"));
}

TEST_F(FilesTest, OneDataFileIsQueuedAtOnceWhateverItsCase) {
  // The upper-case suffix must still be recognised. Such a job gets no MusicXML name, and no
  // dialog answer is set up here, unlike for a single audio file.
  const QString data = Song("X.ICDT");
  Drop({QUrl::fromLocalFile(data)});
  ASSERT_EQ(QueuedInputs(*f_->jm), QStringList({data}));
  EXPECT_TRUE(f_->jm->queue_[0]->musicxml_filename_.isEmpty());
}

TEST_F(FilesTest, OneAudioFileAsksTheOpenDialog) {
  auto current = editor_test::MakeJob();
  w_->StartedJob(current);
  const QString song = Song("one.wav");
  // Set up before the drop, since Drop does not return while the dialog is open. Canceling must
  // leave the queue, its layout and the current job as they were.
  auto answer = AnswerNextModal("Cancel");
  // A web address beside it counts for nothing.
  Drop({QUrl::fromLocalFile(song), QUrl("http://example.org/two.wav")});
  EXPECT_TRUE(answer->answered);
  EXPECT_EQ(answer->class_name, "OpenDialog");
  EXPECT_TRUE(f_->jm->queue_.empty());
  EXPECT_TRUE(LogHas(*f_->jm, "Canceled open dialog"));
  EXPECT_EQ(w_->ui_->file_queue_layout->count(), 1);  // the label only
  EXPECT_EQ(w_->current_job_, current);

  answer = AnswerNextModal("OK");
  Drop({QUrl::fromLocalFile(song), QUrl("http://example.org/two.wav")});
  EXPECT_TRUE(answer->answered);
  EXPECT_EQ(QueuedInputs(*f_->jm), QStringList({song}));
}

TEST_F(FilesTest, TheOpenCommandSortsTheChosenFiles) {
  const QString b = Song("b.mp3");
  const QString a = Song("A.mp3");
  choosers::Request asked;
  choosers::SetFilesChooser([&](const choosers::Request& r) {
    // Keeps the request so that the start folder and caption can be checked after the command
    // returns. The unsorted answer b, A shows that the sorting happens after the chooser.
    asked = r;
    return QStringList({b, a});
  });
  f_->jm->preferences_.default_song_folder = dir_.filePath("songs");
  w_->ui_->action_Open->trigger();
  EXPECT_EQ(QueuedInputs(*f_->jm), QStringList({a, b}));
  EXPECT_EQ(asked.start, dir_.filePath("songs"));
  EXPECT_EQ(asked.caption, "Select File");

  f_->jm->queue_.clear();
  // A stored folder that does not exist must not be handed on: the chooser gets an empty start. An
  // empty answer queues nothing but still logs count=0.
  f_->jm->preferences_.default_song_folder = dir_.filePath("gone");
  choosers::SetFilesChooser([&](const choosers::Request& r) {
    asked = r;
    return QStringList();
  });
  w_->ui_->action_Open->trigger();
  EXPECT_TRUE(asked.start.isEmpty());
  EXPECT_TRUE(f_->jm->queue_.empty());
  EXPECT_TRUE(LogHas(*f_->jm, "Adding files to queue: count=0"));
}

TEST_F(FilesTest, TitleTable) {
  struct Case {
    const char* title;
    bool unsaved;
    QString expected;
  };
  // An empty title falls back to the program name, and then the star is left out even with unsaved
  // changes.
  const std::vector<Case> cases = {
      {"Title", true, "Title*"},
      {"Title", false, "Title"},
      {"", true, Constants::program_name},
  };
  for (const Case& c : cases) {
    auto job = editor_test::MakeJob();
    job->audio_title_ = c.title;
    w_->StartedJob(job);
    job->SetHasUnsavedChanges(c.unsaved);  // the title follows the job's signal
    EXPECT_EQ(w_->windowTitle(), c.expected) << c.title << c.unsaved;
    job->SetHasUnsavedChanges(false);
  }
  w_->ui_->action_Close_file->trigger();
  EXPECT_EQ(w_->current_job_, nullptr);
  EXPECT_EQ(w_->windowTitle(), Constants::program_name);
}

TEST_F(FilesTest, FileActionsFollowTheCurrentFile) {
  auto job = editor_test::MakeJob();
  w_->StartedJob(job);
  w_->EnableDisableFileActions(true);
  // Moves the settings away from their reset values, so the checks after CloseFile can tell a
  // reset from a value that was never touched.
  w_->ui_->note_threshold_combobox->setCurrentIndex(5);
  w_->ui_->note_threshold_slider->setValue(3);
  w_->note_thresholds_[4] = 7;
  QWidget* controls[] = {w_->ui_->note_threshold_combobox, w_->ui_->note_threshold_slider,
                         w_->ui_->candidates_slider, w_->ui_->reset_notes_button,
                         w_->ui_->contribute_button};
  for (QWidget* c : controls)
    EXPECT_TRUE(c->isEnabled()) << c->objectName().toStdString();
  EXPECT_TRUE(w_->ui_->action_Sheet_Music->isEnabled());
  EXPECT_TRUE(w_->ui_->action_Close_file->isVisible());
  w_->CloseFile();
  for (QWidget* c : controls)
    EXPECT_FALSE(c->isEnabled()) << c->objectName().toStdString();
  EXPECT_FALSE(w_->ui_->action_Sheet_Music->isEnabled());
  EXPECT_FALSE(w_->ui_->action_Save_As->isEnabled());
  EXPECT_FALSE(w_->ui_->action_Close_file->isVisible());
  EXPECT_EQ(w_->ui_->note_threshold_combobox->currentIndex(), 0);
  // With the form's maximum of 100 this is 100 / 2 = 50, the value that all 89 stored thresholds
  // return to as well.
  EXPECT_EQ(w_->ui_->note_threshold_slider->value(), w_->ui_->note_threshold_slider->maximum() / 2);
  EXPECT_EQ(w_->note_thresholds_, std::vector<int>(89, 50));
}

// Collects opened URLs. QDesktopServices calls the handler by its slot name, so Open must stay a
// slot and the class needs Q_OBJECT, with the moc file included at the end of this source.
class UrlCatcher : public QObject {
  Q_OBJECT
 public slots:
  void Open(const QUrl& url) { urls << url; }

 public:
  QList<QUrl> urls;
};

TEST_F(FilesTest, MenuDialogsAndTheTutorial) {
  auto about = AnswerNextModal("OK");
  w_->ui_->action_About->trigger();
  EXPECT_TRUE(about->answered);
  EXPECT_EQ(about->class_name, "AboutDialog");

  auto preferences = AnswerNextModal("OK");
  w_->ui_->action_Preferences->trigger();
  EXPECT_TRUE(preferences->answered);
  EXPECT_TRUE(LogHas(*f_->jm, "Preferences saved"));

  UrlCatcher catcher;
  // All three schemes are caught, so an address that is wrongly let through lands in the list
  // instead of starting a program.
  for (const char* scheme : {"https", "http", "file"})
    QDesktopServices::setUrlHandler(scheme, &catcher, "Open");
  // The loop overwrites this global, so it is put back afterwards. Of the four addresses only the
  // https one with a host may get through.
  const QString saved = Constants::documentation_url;
  for (const QString& url :
       {QString("https://example.org/documentation"), QString("file:///etc/passwd"), QString(),
        QString("https:///no-host")}) {
    Constants::documentation_url = url;
    w_->ui_->action_Contents->trigger();
  }
  Constants::documentation_url = saved;
  for (const char* scheme : {"https", "http", "file"})
    QDesktopServices::unsetUrlHandler(scheme);
  EXPECT_EQ(catcher.urls, QList<QUrl>({QUrl("https://example.org/documentation")}));
}

}  // namespace

#include "main_window_files_test.moc"
