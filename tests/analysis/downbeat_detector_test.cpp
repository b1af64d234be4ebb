/*
 * Runs the whole beat stage on a job, from mono audio through features and networks to the tracked
 * beats. The fixture writes a weight file into a temporary directory and fills jobs with pulses,
 * while Detect connects to the signals, calls Calculate and returns what was reported. The weights
 * are random, so the tests check the shape of the beat grid, the progress and the messages, not
 * the beat positions. Failures must show up as one message, one cancellation and no beats.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>
#include <vector>

#include "analysis/DownbeatDetector.h"
#include "beat_weight_fixture.h"
#include "core/TranscriptionJob.h"

namespace {

// Collects what the detector and the job signalled during one run. The progress flag starts true
// and a single wrong report clears it for good.
struct Outcome {
  std::vector<std::pair<Messages::Message, QString>> messages;
  std::vector<int> progress;  // finished counts, in arrival order
  int cancelled = 0;
  bool well_formed_progress = true;
};

// Runs the whole beat stage with random network weights written to a file of the test's own.
Outcome Detect(TranscriptionJob* job, const QString& weights) {
  Outcome run;
  std::mutex m;
  DownbeatDetector detector(weights);
  QObject::connect(&detector, &DownbeatDetector::ProgressUpdate,
                   [&](TranscriptionJob* j, JobTasks::Tasks task, int finished, int count) {
                     // The networks report from their worker threads and the lambda runs on the
                     // thread that emits, so the list needs the lock.
                     std::lock_guard<std::mutex> lock(m);
                     run.progress.push_back(finished);
                     if (j != job || task != JobTasks::kPreprocess || count != 10)
                       run.well_formed_progress = false;
                   });
  QObject::connect(&detector, &DownbeatDetector::Message,
                   [&](Messages::Message code, const QString& text) {
                     run.messages.push_back({code, text});
                   });
  QObject::connect(job, &TranscriptionJob::Cancelled, [&](TranscriptionJob*) { ++run.cancelled; });
  detector.Calculate(job);
  // The detector must let go of the job by the end of the run, after failures as well as after
  // success.
  EXPECT_EQ(detector.job_, nullptr);
  return run;
}

class DownbeatDetectorTest : public ::testing::Test {
 protected:
  // Each test gets a new fixture object and so its own directory and weight file. If either fails,
  // the test ends before its body runs.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    weights_ = dir_.filePath("beat_networks.weights");
    ASSERT_TRUE(WriteBytes(weights_, EncodeWeightFile(RandomBeatSets(5))));
  }
  // Two seconds of 22050 Hz pulses, as the audio input leaves a job.
  void FillJob(TranscriptionJob* job, double start = 0.0) {
    // 44100 samples at 22050 Hz are 2 s, the same length as the region. The start value moves only
    // the region, not the audio, so a test can see whether times count from it.
    job->sample_rate_ = 22050;
    job->thread_count_ = 3;
    job->mono_.resize(44100);
    for (size_t i = 0; i < job->mono_.size(); ++i) {
      const double t = i / 22050.0;
      // A 330 Hz tone starts afresh every 0.5 s and has faded to exp(-10), about 0.00005 of its
      // level, when the next one begins.
      job->mono_[i] = static_cast<float>(8000 * std::exp(-20 * std::fmod(t, 0.5)) *
                                         std::sin(2 * M_PI * 330 * t));
    }
    job->start_time_ = start;
    job->stop_time_ = start + 2.0;
  }
  QTemporaryDir dir_;
  QString weights_;
};

TEST_F(DownbeatDetectorTest, FeaturesThroughNetworksAndTrackerFillTheBeatGrid) {
  TranscriptionJob job;
  FillJob(&job, 1.5);
  const Outcome run = Detect(&job, weights_);
  EXPECT_TRUE(run.messages.empty());
  EXPECT_EQ(run.cancelled, 0);
  ASSERT_GE(job.beats_.size(), 2u);
  const Beat& first = job.beats_.front();
  EXPECT_EQ(first.number_, 1);
  EXPECT_LT(first.time_, 1.5);
  // Either meter may win with random weights, but the beats must then agree with it: the last one
  // closes a bar of that many beats.
  EXPECT_TRUE(first.numerator_ == 3 || first.numerator_ == 4);
  EXPECT_EQ(first.denominator_, 4);
  EXPECT_EQ(job.beats_.back().number_, first.numerator_);
  // The region runs from 1.5 to 3.5 s, and the grid has to reach beyond both ends.
  EXPECT_GT(job.beats_.back().time_, 3.5);
  for (size_t i = 1; i < job.beats_.size(); ++i)
    EXPECT_GT(job.beats_[i].time_, job.beats_[i - 1].time_);
  // The analyzer has to be filled from the same beats, or later lookups would miss some of them.
  EXPECT_EQ(job.beats_analyzer_.ordered_beats_.size(), job.beats_.size());

  // The networks report 2 .. 8 of 10 (on their workers, in any order), the tracker 10.
  EXPECT_TRUE(run.well_formed_progress);
  ASSERT_EQ(run.progress.size(), 8u);
  // The tracker needs the networks' results, so its report is last even though theirs come in any
  // order. Only the seven before it are sorted for the comparison.
  EXPECT_EQ(run.progress.back(), 10);
  std::vector<int> nets(run.progress.begin(), run.progress.end() - 1);
  std::sort(nets.begin(), nets.end());
  EXPECT_EQ(nets, std::vector<int>({2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(DownbeatDetectorTest, FailuresCancelTheJobWithTheirMessage) {
  TranscriptionJob no_rate;
  FillJob(&no_rate);
  no_rate.sample_rate_ = 0;
  Outcome run = Detect(&no_rate, weights_);
  ASSERT_EQ(run.messages.size(), 1u);
  EXPECT_EQ(run.messages[0].first, Messages::kGenericMessage);
  EXPECT_EQ(run.messages[0].second, "sample_rate = 0! Cancelling job");
  EXPECT_EQ(run.cancelled, 1);
  EXPECT_TRUE(no_rate.cancelled_);
  EXPECT_TRUE(no_rate.beats_.empty());
  // The rate is checked before any network runs, so no step is reported.
  EXPECT_TRUE(run.progress.empty());

  // Networks without usable weights never run on made-up values.
  TranscriptionJob no_weights;
  FillJob(&no_weights);
  run = Detect(&no_weights, dir_.filePath("missing.weights"));
  ASSERT_EQ(run.messages.size(), 1u);
  EXPECT_EQ(run.messages[0].first, Messages::kGenericMessage);
  // The message has to name the file that could not be used.
  EXPECT_TRUE(run.messages[0].second.contains("missing.weights"))
      << run.messages[0].second.toStdString();
  EXPECT_EQ(run.cancelled, 1);
  EXPECT_TRUE(no_weights.beats_.empty());
}

TEST_F(DownbeatDetectorTest, AudioShorterThanAFrameStillGetsAGrid) {
  TranscriptionJob job;
  FillJob(&job);
  // A single sample leaves nothing to frame, as the stream drops the last one. The region is still
  // 1 s long, so the grid must come from the region alone.
  job.mono_.resize(1);
  job.stop_time_ = 1.0;
  const Outcome run = Detect(&job, weights_);
  EXPECT_TRUE(run.messages.empty());
  EXPECT_EQ(run.cancelled, 0);
  ASSERT_GE(job.beats_.size(), 2u);
  EXPECT_LT(job.beats_.front().time_, 0.0);
  EXPECT_GT(job.beats_.back().time_, 1.0);
}

}  // namespace
