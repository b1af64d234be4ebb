#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <vector>

#include "TestAudio.h"
#include "analysis/DownbeatDetector.h"
#include "core/Audio.h"
#include "core/RunInBackground.h"
#include "core/TranscriptionJob.h"

namespace {

// `count` 15 ms clicks of 3 kHz, 0.5 s apart from 0.103 s, rendered by sox at `rate`.
QString ClickTrack(const QString& path, int rate, int count = 10) {
  const QStringList args =
      QString(
          "-q -n -r %1 -c 1 -b 16 %2 synth 0.015 sine 3000 fade 0 0.015 0.01 vol 0.5 "
          "pad 0.103 0.382 repeat %3")
          .arg(rate)
          .arg(path)
          .arg(count - 1)
          .split(' ');
  return test_audio::RunTool("sox", args) ? path : QString();
}

bool Decode(const QString& path, TranscriptionJob* job) {
  job->input_filename_ = path;
  job->thread_count_ = 2;
  Audio audio(job);
  RunInBackground(&audio);
  return job->audio_loaded_ && !job->cancelled_;
}

// Frames where the summed positive differences of the 1024-sample pass peak (local maxima
// above half the largest value).
std::vector<int> DifferencePeaks(const Tensor& features) {
  const auto& rows = features.data_[0];
  std::vector<float> onset(rows.size(), 0.0f);
  for (size_t t = 0; t < rows.size(); ++t)
    for (int c = 21; c < 42; ++c)
      onset[t] += rows[t][c];
  const float top = *std::max_element(onset.begin(), onset.end());
  std::vector<int> peaks;
  for (int t = 0; t < static_cast<int>(onset.size()); ++t) {
    bool peak = onset[t] > 0.5f * top;
    for (int d = -3; d <= 3 && peak; ++d) {
      const int u = t + d;
      if (d != 0 && u >= 0 && u < static_cast<int>(onset.size()) &&
          (onset[u] > onset[t] || (onset[u] == onset[t] && d < 0)))
        peak = false;
    }
    if (peak)
      peaks.push_back(t);
  }
  return peaks;
}

// A 48 kHz file becomes a 24 kHz job; its features must line up with those of a 22050 Hz
// rendering of the same clicks instead of drifting late with every beat.
TEST(BeatFeaturesAudio, RenderingsAtDifferentRatesAreAlignedInTime) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  std::vector<std::vector<int>> peaks;
  for (const int rate : {48000, 22050}) {
    SCOPED_TRACE(rate);
    const QString path = ClickTrack(dir.filePath(QString("clicks%1.wav").arg(rate)), rate);
    ASSERT_FALSE(path.isEmpty());
    TranscriptionJob job;
    ASSERT_TRUE(Decode(path, &job));
    ASSERT_EQ(job.sample_rate_, rate == 48000 ? 24000.0 : 22050.0);
    peaks.push_back(DifferencePeaks(DownbeatDetector().CalculateFeatures(job)));
  }
  ASSERT_EQ(peaks[0].size(), 10u);
  EXPECT_EQ(peaks[0], peaks[1]);
  for (int i = 0; i < 10; ++i) {
    EXPECT_GE(peaks[0][i], 10 + 50 * i - 1);
    EXPECT_LE(peaks[0][i], 10 + 50 * i + 2);
  }
}

// With the trained networks the whole beat stage places the beats of both renderings at the
// same times. Runs once trained weights are part of the program.
TEST(BeatFeaturesAudio, BeatTimesOfRenderingsAtDifferentRatesAgree) {
  if (!QFile::exists(BeatNetWeights::ResourcePath()))
    GTEST_SKIP() << "no trained beat-network weights in this build";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  std::vector<std::vector<Beat>> beats;
  for (const int rate : {48000, 22050}) {
    SCOPED_TRACE(rate);
    const QString path = ClickTrack(dir.filePath(QString("beats%1.wav").arg(rate)), rate, 24);
    ASSERT_FALSE(path.isEmpty());
    TranscriptionJob job;
    ASSERT_TRUE(Decode(path, &job));
    DownbeatDetector().Calculate(&job);
    ASSERT_FALSE(job.cancelled_);
    std::vector<Beat> inside;
    for (const Beat& b : job.beats_) {
      if (b.time_ >= job.start_time_ && b.time_ <= job.stop_time_)
        inside.push_back(b);
    }
    beats.push_back(inside);
  }
  ASSERT_EQ(beats[0].size(), beats[1].size());
  ASSERT_GE(beats[0].size(), 20u);
  for (size_t i = 0; i < beats[0].size(); ++i)
    EXPECT_NEAR(beats[0][i].time_, beats[1][i].time_, 0.010) << i;
}

}  // namespace
