#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "ScoreFixtures.h"
#include "ViewerTestMain.h"
#include "ViewerTestSupport.h"
#include "core/JobManager.h"
#include "core/TranscriptionJob.h"

// The job manager's PDF step: a job's score printed on the GUI thread while the requesting
// thread waits on the job's hand-off, which is released whatever happens.

namespace {

using viewer_test::ProcessEventsUntil;

std::shared_ptr<TranscriptionJob> ScoreJob(const QString& title, const QString& pdf) {
  score_fixtures::JobSpec spec;
  spec.title = title;
  spec.bars = 2;
  std::shared_ptr<TranscriptionJob> job(score_fixtures::MakeJob(spec).release());
  score_fixtures::AddNote(job.get(), 39, 0.0, 1.0);
  score_fixtures::AddNote(job.get(), 46, 1.0, 3.0);
  job->pdf_filename_ = pdf;
  return job;
}

class PdfExport : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    saved_xdg_ = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", dir_.filePath("data").toUtf8());
    manager_ = std::make_unique<JobManager>(false, dir_.filePath("app"));
    QObject::connect(manager_.get(), &JobManager::MainWindowMessage,
                     [this](Messages::Message code, const QString& text) {
                       messages_ << QString::number(code) + ": " + text;
                     });
    QObject::connect(manager_.get(), &JobManager::PdfSaved,
                     [this](TranscriptionJob* job, bool written) {
                       EXPECT_FALSE(job->mutex_.pending());  // announced once completed
                       saved_.push_back(written);
                     });
  }
  void TearDown() override {
    manager_.reset();
    qputenv("XDG_DATA_HOME", saved_xdg_);
  }

  // As the pipeline's PDF step does: arm, ask the GUI thread, wait. Returns whether the wait
  // ended completed (true) or released (false).
  bool RequestFromWorker(const std::shared_ptr<TranscriptionJob>& job) {
    std::atomic<bool> done{false};
    bool completed = false;
    JobManager* manager = manager_.get();
    std::thread worker([&] {
      job->mutex_.Arm();
      QMetaObject::invokeMethod(
          manager, [manager, job] { manager->SavePdf(job); }, Qt::QueuedConnection);
      completed = job->mutex_.Wait();
      done = true;
    });
    EXPECT_TRUE(ProcessEventsUntil([&] { return done.load(); }));
    if (!done)
      job->mutex_.Release();
    worker.join();
    return completed;
  }

  // Entries left in the manager's temporary folder once the event loop has run.
  QStringList TemporaryLeftovers() {
    ProcessEventsUntil([] { return false; }, 300);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return QDir(manager_->temp_dir_.path())
        .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden);
  }

  QTemporaryDir dir_;
  QByteArray saved_xdg_;
  std::unique_ptr<JobManager> manager_;
  QStringList messages_;
  std::vector<bool> saved_;  // what PdfSaved announced, in order
};

TEST_F(PdfExport, TheWorkersWaitEndsWhenThePdfIsWritten) {
  const QString pdf = dir_.filePath("out/score.pdf");
  auto job = ScoreJob("Handed Over", pdf);
  EXPECT_TRUE(RequestFromWorker(job));
  EXPECT_TRUE(job->mutex_.written());
  EXPECT_EQ(saved_, std::vector<bool>{true});
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();
  const viewer_test::PdfFacts facts = viewer_test::ReadPdf(pdf);
  EXPECT_TRUE(facts.a4_portrait);
  EXPECT_TRUE(facts.text.contains("Handed Over"));
  EXPECT_GT(facts.dark_pixels, 100);
  EXPECT_EQ(manager_->headless_exit_code(), 0);
  // The request's own folder went with its viewer.
  EXPECT_TRUE(TemporaryLeftovers().isEmpty()) << TemporaryLeftovers().join(' ').toStdString();
}

TEST_F(PdfExport, AScoreThatCannotBeDrawnEndsTheWaitWithAMessageAndNoPdf) {
  const QString pdf = dir_.filePath("none.pdf");
  // No beats, so no measures: the builder writes no score for the viewer.
  auto job = std::make_shared<TranscriptionJob>();
  job->title_ = "No Beats";
  job->pdf_filename_ = pdf;
  EXPECT_TRUE(RequestFromWorker(job));
  EXPECT_FALSE(job->mutex_.written());
  // Why, then which file did not come.
  ASSERT_EQ(messages_.size(), 2) << messages_.join('\n').toStdString();
  EXPECT_TRUE(messages_[0].startsWith("21: The sheet music could not be drawn"));
  EXPECT_EQ(messages_[1], "24: " + pdf);
  EXPECT_FALSE(QFile::exists(pdf));
  EXPECT_EQ(manager_->headless_exit_code(), 1);
  EXPECT_TRUE(TemporaryLeftovers().isEmpty());
}

TEST_F(PdfExport, APdfThatCannotBeWrittenIsReportedWithItsPath) {
  const QString pdf = dir_.filePath("taken.pdf");
  ASSERT_TRUE(QDir(dir_.path()).mkdir("taken.pdf"));  // a folder stands there
  auto job = ScoreJob("Nowhere To Go", pdf);
  EXPECT_TRUE(RequestFromWorker(job));
  EXPECT_FALSE(job->mutex_.written());
  EXPECT_EQ(saved_, std::vector<bool>{false});
  EXPECT_EQ(messages_, QStringList{"24: " + pdf});
  EXPECT_EQ(manager_->headless_exit_code(), 1);
}

TEST_F(PdfExport, TwoRequestsInFlightKeepTheirScoresApart) {
  auto first = ScoreJob("First Piece", dir_.filePath("first.pdf"));
  auto second = ScoreJob("Second Piece", dir_.filePath("second.pdf"));
  first->mutex_.Arm();
  second->mutex_.Arm();
  manager_->SavePdf(first);
  manager_->SavePdf(second);
  std::atomic<int> done{0};
  std::thread a([&] { first->mutex_.Wait(), ++done; });
  std::thread b([&] { second->mutex_.Wait(), ++done; });
  EXPECT_TRUE(ProcessEventsUntil([&] { return done == 2; }));
  first->mutex_.Release();
  second->mutex_.Release();
  a.join();
  b.join();
  const QString first_text = viewer_test::ReadPdf(dir_.filePath("first.pdf")).text;
  const QString second_text = viewer_test::ReadPdf(dir_.filePath("second.pdf")).text;
  EXPECT_TRUE(first_text.contains("First Piece") && !first_text.contains("Second"));
  EXPECT_TRUE(second_text.contains("Second Piece") && !second_text.contains("First"));
}

TEST_F(PdfExport, ShutdownReleasesAWorkerWaitingForAPdf) {
  auto job = ScoreJob("Never Printed", dir_.filePath("never.pdf"));
  manager_->AddJob(job);  // queued, as the job in progress is
  std::atomic<bool> done{false};
  bool completed = true;
  std::thread worker([&] {
    job->mutex_.Arm();
    completed = job->mutex_.Wait();  // nobody prints: only the shutdown ends this
    done = true;
  });
  manager_.reset();
  worker.join();
  EXPECT_TRUE(done);
  EXPECT_FALSE(completed);
  // A later request of the same job no longer blocks.
  job->mutex_.Arm();
  EXPECT_FALSE(job->mutex_.Wait());
}

TEST_F(PdfExport, ShutdownWhilePrintingDeletesTheViewerAndReleasesTheWait) {
  auto job = ScoreJob("Cut Short", dir_.filePath("cut.pdf"));
  manager_->AddJob(job);
  job->mutex_.Arm();
  manager_->SavePdf(job);  // the page starts loading; the event loop never runs again
  std::atomic<bool> done{false};
  std::thread worker([&] {
    job->mutex_.Wait();
    done = true;
  });
  manager_.reset();
  worker.join();
  EXPECT_TRUE(done);
}

}  // namespace

int main(int argc, char** argv) {
  return viewer_test::RunViewerTests(argc, argv, "IvoryCanvas");
}
