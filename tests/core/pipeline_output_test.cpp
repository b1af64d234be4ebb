// The pipeline's spectrogram CSV writer and SaveJobOutput on a hand-made job.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <utility>
#include <vector>

#include "core/JobProcessor.h"
#include "core/Paths.h"
#include "core/Preferences.h"
#include "core/TranscriptionJob.h"

namespace {

class SpectrogramCsv : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    paths_ = std::make_unique<Paths>(dir_.path());
    preferences_ = std::make_unique<Preferences>(paths_->preferences_path_);
    processor_ = std::make_unique<JobProcessor>(*preferences_, messages_, *paths_);
    QObject::connect(processor_.get(), &JobProcessor::Message,
                     [this](Messages::Message m, const QString& text) {
                       messages_seen_.push_back({m, text});
                     });
    // Three bins, two frames.
    Spectrogram& s = job_.spectrogram_;
    s.frequencies_ = {27.5, 4186.0, 1234.5678};
    s.times_ = {0.01, 1e-05};
    s.amplitudes_ = {{0.5f, 3.0f}, {1234567.0f, 0.0f}, {0.1f, 2.5e-7f}};
    s.frequency_count_ = 3;
    s.time_count_ = 2;
  }

  QByteArray Read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
  }

  QTemporaryDir dir_;
  Messages messages_;
  std::unique_ptr<Paths> paths_;
  std::unique_ptr<Preferences> preferences_;
  std::unique_ptr<JobProcessor> processor_;
  TranscriptionJob job_;
  std::vector<std::pair<Messages::Message, QString>> messages_seen_;
};

TEST_F(SpectrogramCsv, FrequenciesTimesThenOneLinePerFrameInSixSignificantDigits) {
  job_.spectrogram_csv_filename_ = dir_.filePath("out/spec");
  EXPECT_TRUE(processor_->ExportSpectrogramCsv(job_));
  // Worked out from the file's rules: 'g' with six digits, single-precision values widened.
  EXPECT_EQ(Read(dir_.filePath("out/spec.csv")),
            "27.5,4186,1234.57\n"
            "0.01,1e-05\n"
            "0.5,1.23457e+06,0.1\n"
            "3,0,2.5e-07\n");
  EXPECT_TRUE(messages_seen_.empty());
}

TEST_F(SpectrogramCsv, FileNamesGetTheExtensionOnce) {
  const std::vector<std::pair<QString, QString>> cases = {
      {"out/spec", "out/spec.csv"},
      {"a/b.CSV", "a/b.CSV"},
      {"x.csv", "x.csv"},
      {"x.csv.txt", "x.csv.txt.csv"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(JobProcessor::SpectrogramCsvFileName(c.first), c.second) << c.first.toStdString();
}

TEST_F(SpectrogramCsv, AFileThatCannotBeWrittenIsReportedAndAnEarlierOneStaysWhole) {
  // A folder stands where the file should go.
  job_.spectrogram_csv_filename_ = dir_.filePath("taken.csv");
  ASSERT_TRUE(QDir(dir_.path()).mkdir("taken.csv"));
  std::vector<QString> log;
  QObject::connect(processor_.get(), &JobProcessor::LogStep,
                   [&log](const QString& line) { log.push_back(line); });
  EXPECT_FALSE(processor_->ExportSpectrogramCsv(job_));
  ASSERT_EQ(messages_seen_.size(), 1u);
  EXPECT_EQ(messages_seen_[0].first, Messages::kFileWriteError);
  EXPECT_EQ(messages_seen_[0].second, job_.spectrogram_csv_filename_);
  EXPECT_EQ(log, std::vector<QString>{"Failed to open spectrogram file"});

  // In a folder that cannot be written, the file that was there is not touched.
  const QString locked = dir_.filePath("locked");
  ASSERT_TRUE(QDir(dir_.path()).mkdir("locked"));
  const QString earlier = locked + "/spec.csv";
  {
    QFile file(earlier);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("earlier\n");
  }
  QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
  job_.spectrogram_csv_filename_ = earlier;
  const bool written = processor_->ExportSpectrogramCsv(job_);
  QFile::setPermissions(locked,
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  if (!written) {  // root may write anyway
    EXPECT_EQ(Read(earlier), "earlier\n");
    EXPECT_EQ(messages_seen_.back().first, Messages::kFileWriteError);
  }
}

TEST_F(SpectrogramCsv, ACancelledJobOrAnEmptyPathWritesNothing) {
  job_.spectrogram_csv_filename_ = QString();
  EXPECT_TRUE(processor_->ExportSpectrogramCsv(job_));
  job_.spectrogram_csv_filename_ = dir_.filePath("cancelled");
  job_.Cancel();
  EXPECT_TRUE(processor_->ExportSpectrogramCsv(job_));
  EXPECT_FALSE(QFile::exists(dir_.filePath("cancelled.csv")));
  EXPECT_TRUE(messages_seen_.empty());
}

// A job with no output path only has its unsaved flag cleared.
TEST_F(SpectrogramCsv, SavingAJobWithoutOutputsClearsTheUnsavedFlag) {
  auto job = std::make_shared<TranscriptionJob>();
  job->SetHasUnsavedChanges(true);
  processor_->SaveJobOutput(job);
  EXPECT_FALSE(job->has_unsaved_changes_);
  EXPECT_TRUE(QDir(dir_.path()).entryList(QDir::Files).isEmpty());
  EXPECT_TRUE(messages_seen_.empty());
}

}  // namespace
