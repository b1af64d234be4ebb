/*
 * Checks the beat features of a synthetic signal by handing them to a Python script. For each
 * rate, a job is filled with tone bursts and run through CalculateFeatures, then audio and
 * features go to .npy files in a temporary directory. The script gets both paths and the rate, and
 * its exit code decides the result.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <iostream>
#include <random>
#include <vector>

#include "NpyWriter.h"
#include "analysis/DownbeatDetector.h"
#include "core/TranscriptionJob.h"

namespace {

// Beat features against an independent NumPy implementation (double-precision FFT), for the
// two rates the feature path takes without resampling.
TEST(BeatFeaturesReference, MatchesNumPy) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const int rate : {22050, 44100}) {
    SCOPED_TRACE(rate);
    std::mt19937 rng(11);
    std::normal_distribution<float> noise(0.0f, 200.0f);
    std::vector<float> mono(static_cast<size_t>(rate * 2.5));
    for (size_t i = 0; i < mono.size(); ++i) {
      const double t = static_cast<double>(i) / rate;
      const double since = std::fmod(t, 0.29);
      // Each 0.29 s burst sounds half an octave above the last: 110 Hz, 155.6 Hz, 220 Hz, up to
      // 1760 Hz in the ninth, which the 2.5 s cut short.
      const double f = 110.0 * std::pow(2.0, std::floor(t / 0.29) / 2.0);
      mono[i] = static_cast<float>(12000.0 * std::exp(-since * 9.0) * std::sin(6.2831853 * f * t) +
                                   (since < 0.01 ? noise(rng) * 20 : noise(rng)));
    }
    TranscriptionJob job;
    job.mono_ = mono;
    job.sample_rate_ = rate;
    job.thread_count_ = 2;
    const Tensor features = DownbeatDetector().CalculateFeatures(job);

    const QString mono_path = dir.filePath(QString("mono%1.npy").arg(rate));
    const QString features_path = dir.filePath(QString("features%1.npy").arg(rate));
    QString error;
    ASSERT_TRUE(WriteNpyMatrix(mono_path, {mono}, static_cast<int>(mono.size()), &error))
        << error.toStdString();
    ASSERT_TRUE(WriteNpyMatrix(features_path, features.data_[0], 314, &error))
        << error.toStdString();

    QProcess python;
    python.setProcessChannelMode(QProcess::MergedChannels);
    python.start("/usr/bin/python3", {QString(IVC_TEST_DATA_DIR) + "/beat_features_reference.py",
                                      mono_path, QString::number(rate), features_path});
    // Reading comes after the wait so that the whole output is there. The wait also fails if the
    // interpreter could not be started.
    ASSERT_TRUE(python.waitForFinished(120000));
    const QString output = QString::fromUtf8(python.readAll());
    EXPECT_EQ(python.exitCode(), 0) << output.toStdString();
    std::cout << output.toStdString();
  }
}

}  // namespace
