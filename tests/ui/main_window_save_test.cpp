// Save As in the five formats and the unsaved-changes question on the four ways out of a file.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QGraphicsPixmapItem>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

#include "DataFileFixture.h"
#include "DialogTestSupport.h"
#include "MainWindowTestSupport.h"
#include "ModalAnswer.h"
#include "ViewerTestSupport.h"
#include "core/TranscriptionJob.h"
#include "formats/MidiFile.h"
#include "icdt/Icdt.h"
#include "ui_MainWindow.h"

namespace {

// Answers the modal widgets that come, one after the other, with the buttons in turn; any
// further one is rejected, so that a test never hangs. Each is recorded as "Class: text".
class Answers {
 public:
  // The polling has to come from a timer: calls such as SaveAs() return only after their dialog
  // has closed, and in the meantime only events run, this timer's among them. So an Answers object
  // must exist before the call that opens the dialog.
  explicit Answers(const QStringList& buttons) : buttons_(buttons) {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start();
  }
  // What came up, in order of appearance; tests compare the whole list, so an unexpected extra box
  // fails them too.
  QStringList seen;

 private:
  void Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    // A modal still open at the next tick is not answered twice. QPointer turns null when its
    // widget is destroyed, so a later dialog that happens to get the same address still counts as
    // new.
    if (!modal || modal == last_.data())
      return;
    // Set before the button is pressed, so that a tick arriving while the press is being handled
    // finds this modal already taken.
    last_ = modal;
    const auto* box = qobject_cast<QMessageBox*>(modal);
    seen << QString::fromLatin1(modal->metaObject()->className()) + ": " +
                (box ? box->text() : QString());
    // The entry just added gives the index of the button: with {"Save", "OK"} the first modal has
    // turn 0 and gets Save, the second has turn 1 and gets OK, and a third has turn 2, past the
    // end of the list.
    const int turn = seen.size() - 1;
    editor_test::PressOrDismiss(modal, turn < buttons_.size() ? buttons_[turn] : QString());
  }

  QStringList buttons_;
  QTimer timer_;
  QPointer<QWidget> last_;
};

// A missing xmllint counts as a failure: waitForFinished() returns false for a process that did
// not start, as it does after 60 s. The --nonet option keeps the check from fetching a DTD over
// the network.
bool Lints(const QString& path) {
  QProcess lint;
  lint.start("xmllint", {"--noout", "--nonet", path});
  return lint.waitForFinished(60000) && lint.exitStatus() == QProcess::NormalExit &&
         lint.exitCode() == 0;
}

// Returns fewer lines than asked for when the file is short, and none when it can't be opened, so
// callers check the size before they index. Each line keeps its line end.
QList<QByteArray> Lines(const QString& path, int count) {
  QFile file(path);
  QList<QByteArray> lines;
  if (!file.open(QIODevice::ReadOnly))
    return lines;
  while (lines.size() < count && !file.atEnd())
    lines << file.readLine();
  return lines;
}

// Collects the key of each note-on in all tracks. A multiset ignores the order of tracks and
// events but still counts a key that is struck twice; an unreadable file gives an empty set.
std::multiset<int> MidiKeys(const QString& path) {
  MidiFile midi;
  std::multiset<int> keys;
  if (midi.read(path.toStdString()) != MidiFile::ReadStatus::kOk)
    return keys;
  for (int track = 0; track < midi.getTrackCount(); ++track)
    for (int i = 0; i < midi[track].size(); ++i)
      if (midi[track][i].isNoteOn())
        keys.insert(midi[track][i].getKeyNumber());
  return keys;
}

class SaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    // Only the folder for input files is made here. The save folder "out" is set as a preference
    // without the fixture creating it.
    QDir(dir_.path()).mkpath("songs");
    f_ = std::make_unique<WindowFixture>();
    Preferences& prefs = f_->jm->preferences_;
    prefs.default_save_folder = dir_.filePath("out");
    f_->jm->StartupTasks();
    f_->jm->started_ = false;  // dropped files stay queued
    w_ = f_->Open();
    w_->show();
  }
  // The mark is cleared first because closing a marked file asks a question, and no Answers object
  // is left by now to answer it.
  void TearDown() override {
    if (w_->current_job_)
      w_->current_job_->SetHasUnsavedChanges(false);
    f_->jm->queue_.clear();
    f_.reset();
  }

  // A finished, edited job as the current file; its exports are named after `name`.
  std::shared_ptr<TranscriptionJob> Start(const QString& name, bool locked = false) {
    if (w_->current_job_)
      w_->current_job_->SetHasUnsavedChanges(false);  // the previous case's file goes quietly
    // The job is handed over to shared ownership, so a test can still read its fields after the
    // window has let go of it.
    std::shared_ptr<TranscriptionJob> job(data_file_fixture::MakeJob({}).release());
    // The base name of the input is what the exports are named after: songs/Song.wav becomes
    // out/Song.xml, out/Song.pdf and so on.
    job->input_filename_ = dir_.filePath("songs/" + name + ".wav");
    // No transcription runs here, so the flags that a real run would set are set by hand.
    job->spectrogram_loaded_ = job->beats_loaded_ = job->notes_loaded_ = true;
    job->finished_ = true;
    w_->StartedJob(job);
    w_->EnableDisableFileActions(true);
    if (locked)
      job->LockJob();
    // The mark is requested for a locked job as well, so that such a case differs from the others
    // by the lock alone.
    job->SetHasUnsavedChanges(true);
    return job;
  }
  // Always points into "out", even after a test has changed the save folder preference.
  QString Out(const QString& name) { return dir_.filePath("out/" + name); }
  QString Text(Messages::Message m) { return f_->jm->messages_.GetMessage(m); }
  QString Unsaved() { return "QMessageBox: " + Text(Messages::kUnsavedChanges); }
  // Has the form in which Answers records a message box, with the path straight after the message
  // text.
  QString WriteError(const QString& path) {
    return "QMessageBox: " + Text(Messages::kFileWriteError) + path;
  }

  // Declared before the fixture so that it is destroyed after it: the folder outlives the window
  // and the job manager that use it.
  QTemporaryDir dir_;
  std::unique_ptr<WindowFixture> f_;
  MainWindow* w_ = nullptr;
};

TEST_F(SaveTest, SaveAsWritesEachFormatAndOnlyThenClearsTheMark) {
  struct Case {
    const char* format;  // the preference "save_format", which the dialog opens on
    const char* log;
    std::function<void(const QString& path, const TranscriptionJob& job)> check;
  };
  const std::vector<Case> cases = {
      {"xml", "sheet_music",
       [](const QString& path, const TranscriptionJob&) { EXPECT_TRUE(Lints(path)); }},
      {"icdt", "icdt",
       [](const QString& path, const TranscriptionJob& job) {
         // The file is read back into an empty job and compared by content. A read that went wrong
         // shows in cancelled_, which is checked first.
         TranscriptionJob back;
         Icdt icdt;
         icdt.Read(path, &back);
         EXPECT_FALSE(back.cancelled_);
         EXPECT_TRUE(data_file_fixture::ContentOf(back) == data_file_fixture::ContentOf(job));
       }},
      {"mid", "midi",
       [](const QString& path, const TranscriptionJob&) {
         // C4 E4 G4, A4, C5 of the fixture as MIDI note numbers.
         EXPECT_EQ(MidiKeys(path), std::multiset<int>({60, 64, 67, 69, 72}));
       }},
      {"csv", "spectrogram_csv",
       [](const QString& path, const TranscriptionJob& job) {
         // The first line holds one field per frequency and the second one per time, and a line
         // with n commas has n + 1 fields. Reading two lines is enough to check the shape without
         // loading the amplitudes.
         const QList<QByteArray> lines = Lines(path, 2);
         ASSERT_EQ(lines.size(), 2);
         EXPECT_EQ(lines[0].count(',') + 1, job.spectrogram_.frequency_count_);
         EXPECT_EQ(lines[1].count(',') + 1, job.spectrogram_.time_count_);
       }},
      {"pdf", "pdf",
       [](const QString& path, const TranscriptionJob&) {
         EXPECT_TRUE(viewer_test::ReadPdf(path).a4_portrait);
       }},
  };
  // Created before any save, so that the signal can't be missed; it records only signals emitted
  // after its construction.
  QSignalSpy pdf_saved(f_->jm.get(), &JobManager::PdfSaved);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    auto job = Start("Song");
    f_->jm->preferences_.save_format = c.format;
    const QString path = Out(QString("Song.") + c.format);
    // For the xml row this reads "Saved: format=sheet_music, filename=" and the path: the log has
    // its own names for some formats, hence the separate column.
    const QString logged = QString("Saved: format=%1, filename=%2").arg(c.log, path);
    Answers answers({"OK"});
    const MainWindow::SaveOutcome outcome = w_->SaveAs();
    if (QString(c.format) == "pdf") {
      // SaveAs() returns while the PDF is still being printed. The checks below the if hold for
      // this format only once the signal has come, which is why the wait is asserted.
      ASSERT_EQ(outcome, MainWindow::SaveOutcome::kPdfPending);
      // Nothing counts as saved before the printer says so.
      EXPECT_EQ(w_->windowTitle(), "Data File Fixture*");
      EXPECT_FALSE(LogHas(*f_->jm, logged));
      ASSERT_TRUE(pdf_saved.wait(150000));
    } else {
      EXPECT_EQ(outcome, MainWindow::SaveOutcome::kSaved);
    }
    // Exactly one modal: neither an error box nor any other question may follow the dialog.
    EXPECT_EQ(answers.seen, QStringList{"SaveAsDialog: "});
    c.check(path, *job);
    EXPECT_TRUE(LogHas(*f_->jm, logged));
    EXPECT_EQ(w_->windowTitle(), "Data File Fixture");
    EXPECT_EQ(job->current_file_path_, path);
  }

  // A cancelled dialog saves nothing and keeps the mark.
  auto job = Start("Kept");
  // The loop's own Answers objects are gone by now. Two alive at once would both poll and press a
  // button on the same dialog.
  Answers answers({"Cancel"});
  EXPECT_EQ(w_->SaveAs(), MainWindow::SaveOutcome::kNotSaved);
  EXPECT_TRUE(LogHas(*f_->jm, "Save canceled"));
  EXPECT_TRUE(job->has_unsaved_changes_);
}

TEST_F(SaveTest, ASaveThatFailsKeepsTheMarkShowsThePathOnceAndTheNextCloseAsksAgain) {
  // An ordinary file stands where a parent folder would be needed, so creating the folder fails
  // whatever rights the test runs with.
  ui_test::Touch(dir_.filePath("plain-file"));
  f_->jm->preferences_.default_save_folder = dir_.filePath("plain-file/out");  // never a folder
  QSignalSpy pdf_saved(f_->jm.get(), &JobManager::PdfSaved);
  for (const char* format : {"xml", "icdt", "mid", "csv", "pdf"}) {
    SCOPED_TRACE(format);
    auto job = Start("Song");
    f_->jm->preferences_.save_format = format;
    const QString path = dir_.filePath(QString("plain-file/out/Song.") + format);
    // The first OK is for the save dialog, the second for the error box.
    Answers answers({"OK", "OK"});
    // The four other formats report their failure by the return value. For PDF it comes later, as
    // false in the second argument of PdfSaved.
    if (w_->SaveAs() == MainWindow::SaveOutcome::kPdfPending) {
      ASSERT_TRUE(pdf_saved.wait(150000));
      EXPECT_FALSE(pdf_saved.takeLast().at(1).toBool());
    }
    ASSERT_FALSE(answers.seen.isEmpty());
    // Without the save dialog at index 0, one entry must remain: the write error with this path,
    // shown a single time.
    EXPECT_EQ(answers.seen.mid(1), QStringList{WriteError(path)});
    EXPECT_EQ(w_->windowTitle(), "Data File Fixture*");
    EXPECT_TRUE(job->current_file_path_.isEmpty());
    // The log is shared by all rounds, so this also covers the formats tried before.
    EXPECT_FALSE(LogHas(*f_->jm, "Saved: format="));
  }
  // The job of the last round is still open and marked. Cancel must keep it open.
  Answers answers({"Cancel"});
  w_->ui_->action_Close_file->trigger();
  EXPECT_EQ(answers.seen, QStringList{Unsaved()});
  EXPECT_NE(w_->current_job_, nullptr);
}

TEST_F(SaveTest, ASecondPdfWhileTheFirstIsPrintedIsRefused) {
  auto job = Start("Song");
  f_->jm->preferences_.save_format = "pdf";
  QSignalSpy pdf_saved(f_->jm.get(), &JobManager::PdfSaved);
  {
    // The inner scope ends this Answers before the next one starts, so that they don't compete for
    // a dialog.
    Answers answers({"OK"});
    ASSERT_EQ(w_->SaveAs(), MainWindow::SaveOutcome::kPdfPending);
  }
  // A second request would now aim at other/Song.pdf, so the checks below can tell by the path
  // which of the two was carried out.
  f_->jm->preferences_.default_save_folder = dir_.filePath("other");
  {
    Answers answers({"OK", "OK"});
    EXPECT_EQ(w_->SaveAs(), MainWindow::SaveOutcome::kNotSaved);
    ASSERT_EQ(answers.seen.size(), 2);
    EXPECT_TRUE(answers.seen[1].startsWith("QMessageBox: The PDF asked for before"));
  }
  EXPECT_EQ(job->pdf_filename_, Out("Song.pdf"));  // the first request's path stands
  EXPECT_EQ(w_->windowTitle(), "Data File Fixture*");
  ASSERT_TRUE(pdf_saved.wait(150000));
  EXPECT_EQ(w_->windowTitle(), "Data File Fixture");
  // The condition never becomes true, so events run for the full 500 ms. A second print that had
  // been queued by mistake gets its chance to show up before the count is checked.
  viewer_test::ProcessEventsUntil([] { return false; }, 500);
  EXPECT_EQ(pdf_saved.size(), 1);  // one print only
  EXPECT_TRUE(QFile::exists(Out("Song.pdf")));
  EXPECT_FALSE(QFile::exists(dir_.filePath("other/Song.pdf")));
}

// An edit made while the PDF is printed is not in it: the mark stays.
TEST_F(SaveTest, AnEditWhileThePdfIsPrintedKeepsTheMark) {
  auto job = Start("Song");
  f_->jm->preferences_.save_format = "pdf";
  QSignalSpy pdf_saved(f_->jm.get(), &JobManager::PdfSaved);
  {
    Answers answers({"OK"});
    ASSERT_EQ(w_->SaveAs(), MainWindow::SaveOutcome::kPdfPending);
  }
  // The flag is already true at this point, so setting it again doesn't change its value. The save
  // still has to notice that an edit came after the request.
  job->SetHasUnsavedChanges(true);
  ASSERT_TRUE(pdf_saved.wait(150000));
  // The print itself succeeded and its path is recorded; only the star in the title stays.
  EXPECT_TRUE(pdf_saved.takeLast().at(1).toBool());
  EXPECT_EQ(w_->windowTitle(), "Data File Fixture*");
  EXPECT_EQ(job->current_file_path_, Out("Song.pdf"));
}

// Runs each way out against each answer, 4 x 5 = 20 cases on one window, so every case has to
// leave the window usable for the next.
TEST_F(SaveTest, TheCloseQuestionOnTheFourWaysOut) {
  ui_test::Touch(dir_.filePath("songs/next1.wav"));
  ui_test::Touch(dir_.filePath("songs/next2.wav"));
  struct Trigger {
    const char* name;
    std::function<bool()> leave;  // true when the window went on
  };
  const std::vector<Trigger> triggers = {
      {"closing the window", [this] { return w_->close(); }},
      {"Close file",
       [this] {
         w_->ui_->action_Close_file->trigger();
         return w_->current_job_ == nullptr;
       }},
      {"opening other files",
       [this] {
         QMimeData data;
         data.setUrls({QUrl::fromLocalFile(dir_.filePath("songs/next1.wav")),
                       QUrl::fromLocalFile(dir_.filePath("songs/next2.wav"))});
         QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton,
                               Qt::NoModifier);
         QCoreApplication::sendEvent(w_, &enter);
         QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
         QCoreApplication::sendEvent(w_, &drop);
         // The fixture leaves started_ false, so accepted files stay countable in the queue.
         // Either both are queued and the old job is gone, or nothing has changed.
         const bool queued = f_->jm->queue_.size() == 2;
         EXPECT_EQ(queued, w_->current_job_ == nullptr);
         // Emptied so that the next case counts from zero again.
         f_->jm->queue_.clear();
         return queued;
       }},
      {"File > Exit",
       [this] {
         // Quitting ends the event loop that runs; a loop that goes on ends with 7.
         QObject guard;
         // Queued now, run once exec() has started. The trigger returns after the question is
         // answered; if the quit was refused, the inner timer still fires and exec() returns 7,
         // otherwise it returns 0. With guard as context, a leftover exit(7) dies with this call
         // and can't end a later loop.
         QTimer::singleShot(0, &guard, [this, &guard] {
           w_->ui_->action_Quit->trigger();
           QTimer::singleShot(0, &guard, [] { QCoreApplication::exit(7); });
         });
         return QApplication::exec() == 0;
       }},
  };
  struct Answer {
    const char* name;
    QStringList buttons;
    bool goes_on;
    bool locked = false;
  };
  // The buttons are used in order: the first answers the question, the second the save dialog that
  // Save opens. A locked job has none, since nothing may be asked.
  const std::vector<Answer> answers = {
      {"Save", {"Save", "OK"}, true},
      {"Save, then the dialog cancelled", {"Save", "Cancel"}, false},
      {"Discard", {"Discard"}, true},
      {"Cancel", {"Cancel"}, false},
      {"locked", {}, true, true},
  };
  int n = 0;
  for (const Trigger& t : triggers) {
    for (const Answer& a : answers) {
      SCOPED_TRACE(std::string(t.name) + ", " + a.name);
      // An earlier case may have closed the window, which hides it.
      w_->show();
      // A new name per case, "Case 1" to "Case 20", so that an xml file found in "out" can only
      // come from the case being checked.
      const QString name = QString("Case %1").arg(++n);
      f_->jm->preferences_.save_format = "xml";
      auto job = Start(name, a.locked);
      std::unique_ptr<Answers> answered = std::make_unique<Answers>(a.buttons);
      EXPECT_EQ(t.leave(), a.goes_on);
      // Copied because the next line destroys the object that holds the list.
      const QStringList seen = answered->seen;
      answered.reset();
      if (a.locked) {
        EXPECT_TRUE(seen.isEmpty()) << seen.join('\n').toStdString();
        continue;
      }
      ASSERT_FALSE(seen.isEmpty());
      EXPECT_EQ(seen[0], Unsaved());
      // Only a list ending in "OK" went through the save dialog: {"Save", "OK"} writes the file,
      // {"Save", "Cancel"} and {"Discard"} don't.
      const bool saved = a.buttons.endsWith("OK");
      EXPECT_EQ(QFile::exists(Out(name + ".xml")), saved);
      // Leaving clears the mark for Discard as well as for Save; staying keeps it.
      EXPECT_EQ(job->has_unsaved_changes_.load(), !a.goes_on);
      if (!a.goes_on) {
        // The file stays with its edits.
        EXPECT_EQ(w_->current_job_, job);
        EXPECT_EQ(w_->windowTitle(), "Data File Fixture*");
        EXPECT_TRUE(w_->isVisible());
      }
    }
  }
}

// The Save of the close question that chose PDF waits for the printer before the file goes.
TEST_F(SaveTest, TheCloseWaitsForAPdfChosenByItsSave) {
  auto job = Start("Song");
  f_->jm->preferences_.save_format = "pdf";
  Answers answers({"Save", "OK"});
  // The checks right after this need no wait: trigger() must not return before the PDF is complete
  // and the job has gone.
  w_->ui_->action_Close_file->trigger();
  EXPECT_EQ(answers.seen.size(), 2);
  EXPECT_EQ(w_->current_job_, nullptr);
  EXPECT_FALSE(job->has_unsaved_changes_);
  EXPECT_TRUE(viewer_test::ReadPdf(Out("Song.pdf")).a4_portrait);
  EXPECT_TRUE(LogHas(*f_->jm, "Saved: format=pdf, filename=" + Out("Song.pdf")));
}

// A data file opened in the window shows its candidates above the threshold, and saving it again
// keeps every candidate, in the file's order.
TEST_F(SaveTest, AReopenedDataFileShowsAndKeepsItsCandidates) {
  auto made = data_file_fixture::MakeJob({});
  for (int i = 0; i < 10; ++i) {
    Note c;
    c.key_ = 60 + i;
    c.start_ = 0.25 * i;
    c.end_ = c.start_ + 0.2;
    // The integer division splits the ten in two runs: i = 0 to 4 gives 0, 0.1 ... 0.4 and i = 5
    // to 9 gives 0.05, 0.15 ... 0.45. The two best are thus i = 9 with 0.45 and i = 4 with 0.4,
    // apart from each other in the file.
    c.score_ = 0.1 * (i % 5) + 0.05 * (i / 5);  // not in score order
    c.velocity_ = 50 + i;
    made->candidates_.emplace_back(c);
  }
  const QString path = dir_.filePath("songs/with-candidates.icdt");
  ASSERT_TRUE(data_file_fixture::Write(made.get(), path));

  // Undoes the fixture's setting, since this test needs the opened file to be processed and not
  // just queued.
  f_->jm->started_ = true;
  QSignalSpy finished(f_->jm.get(), &JobManager::FinishedJob);
  w_->OpenFiles({path});
  ASSERT_TRUE(finished.wait(60000));
  std::shared_ptr<TranscriptionJob> job = w_->current_job_;
  ASSERT_NE(job, nullptr);
  // All ten are loaded; the threshold only decides which of them are visible.
  ASSERT_EQ(job->candidates_.size(), 10u);

  // The form's 20 of 100 shows the two best: trunc(10 x 0.2 + 0.5) = 2.
  std::vector<double> shown;
  for (const InteractiveNote& c : job->candidates_)
    if (c.item_ != nullptr && c.item_->isVisible())
      shown.push_back(c.score_);
  // Candidates are visited in file order, so the scores are sorted before they are compared.
  std::sort(shown.begin(), shown.end());
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_FLOAT_EQ(shown[0], 0.4f);
  EXPECT_FLOAT_EQ(shown[1], 0.45f);

  f_->jm->preferences_.save_format = "icdt";
  Answers answers({"OK"});
  ASSERT_EQ(w_->SaveAs(), MainWindow::SaveOutcome::kSaved);
  TranscriptionJob back;
  Icdt icdt;
  icdt.Read(Out("with-candidates.icdt"), &back);
  ASSERT_FALSE(back.cancelled_);
  ASSERT_EQ(back.candidates_.size(), made->candidates_.size());
  // Compared index by index, which also proves the order. Keys, times and velocities must match
  // exactly, scores to float precision.
  for (size_t i = 0; i < back.candidates_.size(); ++i) {
    const Note& a = made->candidates_[i];
    const Note& b = back.candidates_[i];
    EXPECT_EQ(std::make_tuple(b.key_, b.start_, b.end_, b.velocity_),
              std::make_tuple(a.key_, a.start_, a.end_, a.velocity_))
        << i;
    EXPECT_FLOAT_EQ(b.score_, a.score_) << i;
  }
  EXPECT_TRUE(data_file_fixture::ContentOf(back) == data_file_fixture::ContentOf(*made));
}

}  // namespace
