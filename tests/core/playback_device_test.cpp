/*
 * Plays one second of a generated 440 Hz tone through the default audio output and checks that
 * reported positions move forward and playback ends. The application object comes first, then the
 * sound server, then the device lookup, so a device offered by that server can be found. The event
 * loop runs until PlaybackStopped or a timeout quits it.
 */
#include <gtest/gtest.h>

#include <QAudioDeviceInfo>
#include <QCoreApplication>
#include <QTimer>
#include <cmath>
#include <memory>
#include <vector>

#include "NullSinkServer.h"
#include "PlaybackManager.h"
#include "TranscriptionJob.h"

namespace {

TEST(PlaybackDeviceTest, PlaysASecondThroughTheDefaultDevice) {
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  NullSinkServer server;
  const bool started = server.Start();
  if (QAudioDeviceInfo::defaultOutputDevice().isNull())
    GTEST_SKIP() << "no audio output device could be opened"
                 << (started ? "" : " (the private sound server did not start)");

  auto job = std::make_shared<TranscriptionJob>();
  job->sample_rate_ = 22050;
  job->channel_count_ = 1;
  job->frame_count_ = 22050;
  job->channels_.assign(1, std::vector<float>(22050));
  for (int i = 0; i < 22050; ++i)
    job->channels_[0][i] = float(8000 * std::sin(2 * M_PI * 440.0 * i / 22050));
  job->audio_loaded_ = true;
  job->stop_time_ = 1.0;

  // No key samples exist under this prefix; the job has no notes, so none are needed.
  PlaybackManager manager(QStringLiteral("/nonexistent/piano_key_"));
  std::vector<qlonglong> positions;
  bool stopped = false;
  std::vector<Messages::Message> messages;
  QObject::connect(&manager, &PlaybackManager::PositionChanged,
                   [&](qlonglong ms, qlonglong, double) { positions.push_back(ms); });
  QObject::connect(&manager, &PlaybackManager::PlaybackStopped, [&]() {
    stopped = true;
    app.quit();
  });
  QObject::connect(&manager, &PlaybackManager::Message,
                   [&](Messages::Message m, QString) { messages.push_back(m); });
  // Bounds the wait: if PlaybackStopped does not arrive, the loop ends after 15 seconds and
  // stopped is still false.
  QTimer::singleShot(15000, &app, &QCoreApplication::quit);
  manager.SetCurrentJob(job);
  manager.Play(0.0, 1.0);
  if (manager.state_ == PlaybackManager::kStopped && !messages.empty())
    GTEST_SKIP() << "the audio output device refused the format";
  app.exec();
  manager.Close();

  EXPECT_TRUE(messages.empty());
  EXPECT_TRUE(stopped);
  // An assertion, because front() and back() below need a non-empty vector.
  ASSERT_GE(positions.size(), 2u);
  EXPECT_GT(positions.back(), positions.front());
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
}

}  // namespace
