#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <vector>

#include "DataFileFixture.h"
#include "TestAudio.h"
#include "core/JobManager.h"
#include "core/JobProcessor.h"
#include "core/TranscriptionJob.h"

namespace {

void EnsureApplication() {
  static int argc = 1;
  static char name[] = "test_core_pipeline";
  static char* argv[] = {name, nullptr};
  static std::unique_ptr<QCoreApplication> app;
  if (!QCoreApplication::instance()) {
    app = std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication::setApplicationName("IvoryCanvas");
  }
}

// Runs the event loop until `done` holds or a few seconds pass.
template <typename F>
bool ProcessEventsUntil(F done) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < 10000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

class JobManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApplication();
    ASSERT_TRUE(dir_.isValid());
    saved_xdg_ = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", dir_.filePath("data").toUtf8());
  }
  void TearDown() override { qputenv("XDG_DATA_HOME", saved_xdg_); }

  std::shared_ptr<TranscriptionJob> LengthJob(JobManager& manager, const QString& name) {
    auto job = manager.NewJob();
    job->input_filename_ =
        test_audio::MakeFloatWav(dir_.filePath(name), 8000, 1, std::vector<float>(800, 0.1f));
    job->print_audio_length_ = true;  // decoding is the whole job
    return job;
  }

  QTemporaryDir dir_;
  QByteArray saved_xdg_;
};

TEST_F(JobManagerTest, ProgressWeighsThePhasesOfTheJob) {
  Paths paths(dir_.path());
  Preferences preferences(paths.preferences_path_);
  Messages messages;
  JobProcessor processor(preferences, messages, paths);
  auto job = std::make_shared<TranscriptionJob>();
  job->input_filename_ = "/music/song.wav";
  job->find_notes_ = true;
  processor.StartJob(job);
  EXPECT_DOUBLE_EQ(processor.JobFraction(JobTasks::kLoadAudio, 0, 0), 0.0);
  EXPECT_DOUBLE_EQ(processor.JobFraction(JobTasks::kPreprocess, 5, 10), 0.04 + 0.5 * 0.115);
  EXPECT_DOUBLE_EQ(processor.JobFraction(JobTasks::kPreprocess, 0, 0), 0.04);
  EXPECT_DOUBLE_EQ(processor.JobFraction(JobTasks::kLeftChannel, 7, 7), 0.5);
  EXPECT_DOUBLE_EQ(processor.JobFraction(JobTasks::kFindNotes, 1, 2), 0.75);
  for (JobTasks::Tasks absent :
       {JobTasks::kRightChannel, JobTasks::kSaveFile, JobTasks::kCombinedChannels})
    EXPECT_DOUBLE_EQ(processor.JobFraction(absent, 0, 10), 1.0);

  // MIDI input weighs its phases as a job without notes, whatever it asks for.
  job->input_filename_ = "/music/song.MID";
  processor.StartJob(job);
  EXPECT_DOUBLE_EQ(processor.JobFraction(JobTasks::kLeftChannel, 1, 1), 1.0);
  EXPECT_DOUBLE_EQ(processor.JobFraction(JobTasks::kPreprocess, 0, 0), 0.08);

  std::vector<double> reported;
  QObject::connect(&processor, &JobProcessor::ProgressUpdate,
                   [&reported](TranscriptionJob*, JobTasks::Tasks, int, int, double fraction) {
                     reported.push_back(fraction);
                   });
  processor.CalculateProgress(job.get(), JobTasks::kPreview, 1, 2);
  EXPECT_EQ(reported, std::vector<double>{0.08 + 0.23 + 0.075});
}

TEST_F(JobManagerTest, NewJobsTakeTheSettingsAndTheVersion) {
  JobManager manager(true, QString());
  manager.preferences_.thread_count = 3;
  manager.preferences_.sheet_music_options.lowest_note_idx = 12;
  auto job = manager.NewJob();
  EXPECT_EQ(job->version_, "4.1.4");
  EXPECT_EQ(job->thread_count_, 3);
  EXPECT_EQ(job->sheet_music_options_.lowest_note_idx, 12);
  EXPECT_TRUE(manager.queue_.empty());
  EXPECT_TRUE(manager.temp_dir_.isValid());
}

TEST_F(JobManagerTest, JobsWaitUntilStartupAndThenRunInOrder) {
  JobManager manager(true, QString());
  std::vector<TranscriptionJob*> started;
  QObject::connect(
      &manager, &JobManager::StartedJob,
      [&started](std::shared_ptr<TranscriptionJob> job) { started.push_back(job.get()); });
  std::vector<TranscriptionJob*> cancelled;
  QObject::connect(&manager, &JobManager::CancelledJob,
                   [&cancelled](TranscriptionJob* job) { cancelled.push_back(job); });

  auto first = LengthJob(manager, "first.wav");
  auto second = LengthJob(manager, "second.wav");
  manager.AddJob(first);
  EXPECT_FALSE(first->locked_);  // alone in the queue
  manager.AddJob(second);
  EXPECT_TRUE(first->locked_);
  EXPECT_FALSE(second->locked_);
  EXPECT_TRUE(manager.HasPendingJobsIgnoring(first.get()));
  QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
  EXPECT_TRUE(started.empty());

  manager.StartupTasks();
  // A cancellation reaches the handlers as separate queued calls (CancelledJob, then the removal
  // from the queue, then the quit check), and the worker may post the later ones only after the
  // first has run: wait for the removal too.
  ASSERT_TRUE(ProcessEventsUntil([&] { return cancelled.size() == 2 && manager.queue_.empty(); }));
  EXPECT_EQ(started, (std::vector<TranscriptionJob*>{first.get(), second.get()}));
  EXPECT_EQ(cancelled, started);  // a length request ends cancelled once it is printed
  EXPECT_TRUE(manager.queue_.empty());
  EXPECT_FALSE(manager.HasPendingJobsIgnoring(nullptr));
  EXPECT_EQ(manager.headless_exit_code(), 0);
}

TEST_F(JobManagerTest, RemovingTakesOnlyTheFirstEntryOfAJob) {
  JobManager manager(true, QString());
  auto job = manager.NewJob();
  auto other = manager.NewJob();
  manager.queue_ = {job, other, job};
  manager.RemoveJobFromQueue(nullptr);
  EXPECT_EQ(manager.queue_.size(), 3u);
  manager.RemoveJobFromQueue(job.get());
  EXPECT_EQ(manager.queue_, (std::vector<std::shared_ptr<TranscriptionJob>>{other, job}));
  EXPECT_TRUE(manager.HasPendingJobsIgnoring(other.get()));
}

TEST_F(JobManagerTest, AFailedJobMakesTheHeadlessExitCodeOne) {
  JobManager manager(true, QString());
  manager.StartupTasks();
  auto job = manager.NewJob();
  job->input_filename_ = dir_.filePath("missing.wav");
  job->print_audio_length_ = true;
  manager.AddJob(job);
  ASSERT_TRUE(ProcessEventsUntil([&] { return manager.queue_.empty(); }));
  QCoreApplication::processEvents();  // the quit check comes after the removal
  EXPECT_EQ(manager.headless_exit_code(), 1);
  // The log holds the start-up line and the pipeline's step, both from this run.
  EXPECT_EQ(manager.RunLogText().count('\n'), 2);
}

// A headless run has no preferences menu to send the user to: it names the options instead.
TEST_F(JobManagerTest, TheOutOfMemoryMessageOfAHeadlessRunNamesTheThreadOption) {
  const JobManager headless(true, QString());
  const QString text = headless.MessageText(Messages::kOutOfMemory, QString());
  EXPECT_TRUE(text.startsWith("Fatal error: out of memory.")) << text.toStdString();
  EXPECT_TRUE(text.contains("(--threads)")) << text.toStdString();
  EXPECT_FALSE(text.contains("preferences")) << text.toStdString();
  EXPECT_EQ(headless.MessageText(Messages::kFileWriteError, "out.pdf"),
            headless.messages_.GetMessage(Messages::kFileWriteError) + "out.pdf");

  const JobManager windowed(false, QString());
  EXPECT_EQ(windowed.MessageText(Messages::kOutOfMemory, QString()),
            windowed.messages_.GetMessage(Messages::kOutOfMemory));
}

}  // namespace

TEST_F(JobManagerTest, StopEmptiesTheQueueAndCancelsTheGivenJob) {
  JobManager manager(true, QString());
  auto kept = manager.NewJob();
  auto current = manager.NewJob();
  manager.AddJob(kept);
  manager.AddJob(current);
  int cancelled = 0;
  QObject::connect(&manager, &JobManager::CancelledJob,
                   [&cancelled](TranscriptionJob*) { ++cancelled; });
  manager.Stop(current.get());
  EXPECT_TRUE(manager.queue_.empty());
  EXPECT_TRUE(current->cancelled_);
  EXPECT_FALSE(kept->cancelled_);
  EXPECT_EQ(cancelled, 1);            // on the GUI thread the announcement is immediate
  QCoreApplication::processEvents();  // the quit check of a job no longer queued does nothing
  EXPECT_EQ(manager.headless_exit_code(), 0);
}

// The window's save calls: each says whether its file was written, and a file that was not is
// shown once with message 24 and its path, whether the writer reports such a failure itself
// (score, MIDI), reports nothing (data file) or has nothing to write (no measures, cancelled).
TEST_F(JobManagerTest, TheSaveCallsShowEachFileThatWasNotWrittenOnce) {
  JobManager manager(false, QString());
  QStringList shown;
  QObject::connect(&manager, &JobManager::MainWindowMessage,
                   [&shown](Messages::Message code, const QString& addition) {
                     shown << QString::number(code) + ": " + addition;
                   });
  int sheet_music_ready = 0;
  QObject::connect(&manager, &JobManager::SheetMusicReady,
                   [&sheet_music_ready](bool, TranscriptionJob*) { ++sheet_music_ready; });
  const QString blocker = dir_.filePath("plain-file");  // a path under it cannot be made
  {
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  struct Forwarder {
    const char* name;
    std::function<void(TranscriptionJob*, const QString&)> set_path;
    std::function<bool(TranscriptionJob*)> save;
  };
  const std::vector<Forwarder> forwarders = {
      {"sheet music", [](TranscriptionJob* j, const QString& p) { j->musicxml_filename_ = p; },
       [&](TranscriptionJob* j) { return manager.SaveSheetMusic(false, j); }},
      {"data file", [](TranscriptionJob* j, const QString& p) { j->icdt_filename_ = p; },
       [&](TranscriptionJob* j) { return manager.SaveIcdt(*j); }},
      {"midi", [](TranscriptionJob* j, const QString& p) { j->midi_filename_ = p; },
       [&](TranscriptionJob* j) { return manager.SaveMidi(j); }},
      {"csv", [](TranscriptionJob* j, const QString& p) { j->spectrogram_csv_filename_ = p; },
       [&](TranscriptionJob* j) { return manager.SaveSpectrogramCsv(*j); }},
  };
  for (const Forwarder& f : forwarders) {
    SCOPED_TRACE(f.name);
    auto job = data_file_fixture::MakeJob({});
    const QString good = dir_.filePath(QString("out/%1.csv").arg(f.name));
    f.set_path(job.get(), good);
    EXPECT_TRUE(f.save(job.get()));
    EXPECT_GT(QFileInfo(good).size(), 0);
    EXPECT_TRUE(shown.isEmpty()) << shown.join('\n').toStdString();

    const QString bad = blocker + "/x.csv";
    f.set_path(job.get(), bad);
    EXPECT_FALSE(f.save(job.get()));
    EXPECT_EQ(shown, QStringList{"24: " + bad});
    shown.clear();

    job->Cancel();
    f.set_path(job.get(), good);
    EXPECT_FALSE(f.save(job.get()));
    EXPECT_EQ(shown, QStringList{"24: " + good});
    shown.clear();
  }
  EXPECT_EQ(sheet_music_ready, 1);  // only for the file that was written

  // A score without measures is not written, and the builder says nothing of it.
  data_file_fixture::Spec no_beats;
  no_beats.beats = false;
  auto job = data_file_fixture::MakeJob(no_beats);
  job->musicxml_filename_ = dir_.filePath("none.xml");
  EXPECT_FALSE(manager.SaveSheetMusic(true, job.get()));
  EXPECT_EQ(shown, QStringList{"24: " + job->musicxml_filename_});
  EXPECT_FALSE(QFile::exists(job->musicxml_filename_));
}

// An explicit path is a copy: the job's own sheet music stays unsaved until it is written.
TEST_F(JobManagerTest, OnlyTheJobsOwnSheetMusicClearsItsUnsavedFlag) {
  JobManager manager(false, QString());
  auto job = data_file_fixture::MakeJob({});
  job->musicxml_filename_ = dir_.filePath("own.xml");
  job->SetHasUnsavedChanges(true);
  EXPECT_TRUE(manager.SaveSheetMusic(false, job.get(), dir_.filePath("copy.xml")));
  EXPECT_TRUE(QFile::exists(dir_.filePath("copy.xml")));
  EXPECT_FALSE(QFile::exists(dir_.filePath("own.xml")));
  EXPECT_TRUE(job->has_unsaved_changes_);
  EXPECT_TRUE(manager.SaveSheetMusic(false, job.get()));
  EXPECT_TRUE(QFile::exists(dir_.filePath("own.xml")));
  EXPECT_FALSE(job->has_unsaved_changes_);
}
