/*
 * Runs the note finder with the real network on seeded random weights and a seeded synthetic
 * spectrogram, once on one thread and once on two, and expects identical candidates from both
 * runs.
 */
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "analysis/Notes.h"
#include "core/TranscriptionJob.h"
#include "nn/NetWeights.h"
#include "weight_file_bytes.h"

namespace {

// Note finding over the program's own network, with random weights in place of trained ones.
class NotesNetworkTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    QString error;
    ASSERT_TRUE(testing_weights::SetRandomNoteNetWeights(5, &error)) << error.toStdString();
  }

  // Two windows of a spectrogram with a few loud rows.
  static void MakeJob(TranscriptionJob* job, int threads) {
    Spectrogram& s = job->spectrogram_;
    s.time_step_ = 0.01;
    // The extra half step gives 600 frames, within the 469 to 1020 that need exactly two windows.
    s.Initialize(0.0, 6.005, 4.0);
    // The fixed seed gives both runs the same input, without which their candidates could not be
    // compared.
    testing_weights::Lcg rng(3);
    for (int r = 0; r < s.frequency_count_; ++r) {
      const float gain = rng.Next() > 0.7f ? 3000.0f : 50.0f;
      for (int t = 0; t < s.time_count_; ++t) {
        s.amplitudes_[r][t] = gain * (rng.Next() + 1.0f);
      }
    }
    job->stop_time_ = 6.0;
    job->thread_count_ = threads;
  }
};

TEST_F(NotesNetworkTest, SameNotesOnOneAndOnSeveralThreads) {
  std::vector<std::tuple<int, double, double, int>> reference;
  for (const int threads : {1, 2}) {
    TranscriptionJob job;
    MakeJob(&job, threads);
    Notes notes;
    notes.GetNotes(&job);
    ASSERT_EQ(job.window_starts_, (std::vector<int>{-84, 468}));
    std::vector<std::tuple<int, double, double, int>> found;
    for (const InteractiveNote& c : job.candidates_) {
      const int frame = static_cast<int>(c.start_ / 0.01 + 0.5);
      // Column j stands for frame window start + 86 + 4j; the first columns are -84 + 86 = 2 and
      // 468 + 86 = 554, both 2 modulo 4.
      EXPECT_EQ(frame % 4, 2);
      EXPECT_GE(c.score_, 0.02);
      EXPECT_LE(c.score_, 1.0);
      found.emplace_back(c.key_, c.start_, c.score_, c.velocity_);
    }
    // The single-thread run must come first, as it fills the reference; an empty one would let the
    // comparison pass without testing anything.
    if (threads == 1) {
      ASSERT_FALSE(found.empty());
      reference = found;
    } else {
      EXPECT_EQ(found, reference);
    }
  }
}

}  // namespace
