#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "TestAudio.h"
#include "WavBytes.h"
#include "core/Audio.h"
#include "core/AudioDecoder.h"
#include "core/RunInBackground.h"
#include "core/TranscriptionJob.h"
#include "core/Utilities.h"

namespace {

using test_audio::MakeEncoded;
using test_audio::MakeFile;
using test_audio::MakeFloatWav;
using test_audio::MakeNoiseWav;
using test_audio::MakeWav;

// The decoding thread runs an event loop, which needs the application object.
void EnsureApplication() {
  static int argc = 1;
  static char name[] = "test_core_audio";
  static char* argv[] = {name, nullptr};
  static std::unique_ptr<QCoreApplication> app;
  if (!QCoreApplication::instance())
    app = std::make_unique<QCoreApplication>(argc, argv);
}

struct Decoding {
  std::vector<Messages::Message> messages;
  int cancelled_signals = 0;
};

// Runs the decoding of `job` as the pipeline does and collects what it reported.
Decoding Decode(TranscriptionJob* job) {
  EnsureApplication();
  Decoding result;
  Audio audio(job);
  QObject::connect(&audio, &Audio::Message, [&result](Messages::Message m, const QString&) {
    result.messages.push_back(m);
  });
  QObject::connect(job, &TranscriptionJob::Cancelled,
                   [&result](TranscriptionJob*) { ++result.cancelled_signals; });
  RunInBackground(&audio);
  EXPECT_EQ(audio.thread(), QThread::currentThread());  // handed back to its owner
  return result;
}

std::vector<float> Ramp(int n) {
  std::vector<float> v(n);
  for (int i = 0; i < n; ++i)
    v[i] = static_cast<float>(i);
  return v;
}

// A job holding `channels` copies of a ramp 0, 1, 2, ... at `rate`, as if just decoded.
std::shared_ptr<TranscriptionJob> RampJob(int frames, double rate, int channels = 2) {
  auto job = std::make_shared<TranscriptionJob>();
  job->sample_rate_ = rate;
  job->channel_count_ = channels;
  job->frame_count_ = frames;
  job->channels_.assign(channels, Ramp(frames));
  return job;
}

class AudioInputTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  QString Path(const QString& name) const { return dir_.filePath(name); }
  std::shared_ptr<TranscriptionJob> JobFor(const QString& path) {
    auto job = std::make_shared<TranscriptionJob>();
    job->input_filename_ = path;
    return job;
  }
  // The whole file decoded.
  std::shared_ptr<TranscriptionJob> Whole(const QString& path) {
    auto job = JobFor(path);
    Decode(job.get());
    EXPECT_TRUE(job->audio_loaded_ && !job->cancelled_);
    return job;
  }
  // The frames of the whole decoded file that a region's job should hold: from the frame at
  // its start time on, as many as it holds.
  static std::vector<std::vector<float>> FramesOf(const TranscriptionJob& whole,
                                                  const TranscriptionJob& region) {
    const size_t first = static_cast<size_t>(std::trunc(region.sample_rate_ * region.start_time_));
    const size_t n = static_cast<size_t>(region.frame_count_);
    std::vector<std::vector<float>> frames;
    for (const std::vector<float>& channel : whole.channels_) {
      EXPECT_LE(first + n, channel.size());
      frames.emplace_back(channel.begin() + std::min(first, channel.size()),
                          channel.begin() + std::min(first + n, channel.size()));
    }
    return frames;
  }
  QTemporaryDir dir_;
};

TEST_F(AudioInputTest, HighRatesAreReducedByAnIntegerFactorAndLowerOnesKept) {
  const struct {
    int rate;
    double expected_rate;
  } cases[] = {{44100, 22050}, {48000, 24000}, {32000, 32000}, {22050, 22050}, {8000, 8000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    auto job = JobFor(MakeWav(Path(QString("r%1.wav").arg(c.rate)), c.rate, 2, 16, 2.0));
    const Decoding d = Decode(job.get());
    EXPECT_TRUE(d.messages.empty());
    EXPECT_FALSE(job->cancelled_);
    EXPECT_TRUE(job->audio_loaded_);
    EXPECT_EQ(job->sample_rate_, c.expected_rate);
    const int frames = static_cast<int>(2 * c.expected_rate);
    EXPECT_EQ(job->frame_count_, frames);
    EXPECT_EQ(job->channel_count_, 2);
    ASSERT_EQ(job->channels_.size(), 2u);
    EXPECT_EQ(job->channels_[0].size(), static_cast<size_t>(frames));
    EXPECT_EQ(job->channels_[1].size(), static_cast<size_t>(frames));
    EXPECT_EQ(job->mono_.size(), static_cast<size_t>(frames));
    EXPECT_DOUBLE_EQ(job->duration_, 2.0);
    EXPECT_EQ(job->start_time_, 0.0);
    EXPECT_DOUBLE_EQ(job->stop_time_, 2.0);
  }
}

TEST_F(AudioInputTest, TitleAndPathsComeFromTheInputName) {
  auto job = JobFor(MakeWav(Path("my_song. op 2.wav"), 8000, 1, 16, 0.1));
  Decode(job.get());
  EXPECT_EQ(job->audio_filename_, job->input_filename_);
  EXPECT_EQ(job->audio_title_, FormatTitle("my_song. op 2"));
  EXPECT_EQ(job->title_, job->audio_title_);
}

TEST_F(AudioInputTest, SamplesAreScaledToThe16BitRangeOnlyNormalisingLoudMaterial) {
  const struct {
    float peak;
    float expected_peak;
  } cases[] = {{1.5f, 32767.0f}, {0.25f, 0.25f * 32767.0f}, {1.0f, 32767.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.peak);
    const std::vector<float> data = {0.0f, c.peak, -c.peak / 2, 0.1f, 0.0f, 0.0f, 0.0f, 0.0f};
    auto job = JobFor(MakeFloatWav(Path(QString("p%1.wav").arg(c.peak)), 8000, 1, data));
    Decode(job.get());
    ASSERT_EQ(job->frame_count_, 8);
    const double gain = c.peak > 1.0f ? 32767.0 / c.peak : 32767.0;
    EXPECT_FLOAT_EQ(job->channels_[0][1], c.expected_peak);
    EXPECT_FLOAT_EQ(job->channels_[0][2], static_cast<float>(-c.peak / 2 * gain));
    EXPECT_FLOAT_EQ(job->channels_[1][3], static_cast<float>(0.1f * gain));
    EXPECT_FLOAT_EQ(job->mono_[1], c.expected_peak);  // both channels carry the mono file
  }
}

TEST_F(AudioInputTest, FailuresReportTheirMessageCancelOnceAndReleaseTheCaller) {
  const struct {
    QString path;
    Messages::Message message;
  } cases[] = {
      {Path("missing.mp3"), Messages::kAudioFileNotFound},
      {dir_.path(), Messages::kInputIsFolder},
      {MakeFile(Path("empty.wav"), QByteArray()), Messages::kInputEmpty},
      {MakeFile(Path("notes.mp3"), QByteArray("plain text, not audio\n").repeated(50)),
       Messages::kAudioFormatNotSupported},
      {MakeFloatWav(Path("three.wav"), 22050, 2, {0.1f, 0.1f, 0.2f, 0.2f, 0.3f, 0.3f}),
       Messages::kAudioTooShort},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    auto job = JobFor(c.path);
    const Decoding d = Decode(job.get());
    EXPECT_EQ(d.messages, std::vector<Messages::Message>{c.message});
    EXPECT_EQ(d.cancelled_signals, 1);
    EXPECT_TRUE(job->cancelled_);
    EXPECT_FALSE(job->audio_loaded_);
  }
}

TEST_F(AudioInputTest, ALengthRequestCancelsTheJobAfterDecoding) {
  auto job = JobFor(MakeEncoded(Path("len.flac"), 22050, 1, 3.2));
  job->print_audio_length_ = true;
  const Decoding d = Decode(job.get());
  EXPECT_TRUE(d.messages.empty());
  EXPECT_TRUE(job->cancelled_);
  EXPECT_TRUE(job->audio_loaded_);
  EXPECT_DOUBLE_EQ(job->duration_, 3.2);
}

// A region held alone gives the job the samples, mono mix and times that cutting the whole
// decoded file gives, both where it is decoded through a seek and where a float WAV of the
// same samples is decoded whole and only the region kept: at the file's start and end, past
// the end, with a start alone (to the end), at every kind of rate reduction (in groups counted
// from the file's first frame, whatever frame the held stretch begins on), and for a region of
// less than a frame at a low rate, shorter than its margins, which means the whole audio.
TEST_F(AudioInputTest, ARegionDecodedAloneEqualsTheRegionOfTheWholeFile) {
  const struct {
    int rate, channels;
    double start, stop;
  } cases[] = {
      {44100, 2, 2.31, 4.2}, {44100, 2, 0.0, 1.0}, {44100, 2, 4.5, 6.0}, {44100, 2, 5.0, 0.0},
      {44100, 2, 5.0, 9.0},  {22050, 1, 1.5, 3.0}, {48000, 1, 1.0, 2.5}, {96000, 2, 0.7, 1.9},
      {32000, 2, 1.3, 2.2},  {8000, 1, 0.5, 5.99}, {400, 1, 2.0, 2.002},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.start << " .. " << c.stop);
    const QString name = QString("n%1_%2").arg(c.rate).arg(c.start);
    const QString path = MakeNoiseWav(Path(name + ".wav"), c.rate, c.channels, 6);
    AudioDecoder decoder(path.toStdString());
    ASSERT_EQ(decoder.Open(), QAudioDecoder::NoError);
    std::vector<float> samples;
    for (int64_t i = 0; i < decoder.SampleCount(); i += 3 - c.channels)
      samples.push_back(decoder.Samples()[i]);
    const QString floats = MakeFloatWav(Path(name + "_f.wav"), c.rate, c.channels, samples);
    std::shared_ptr<TranscriptionJob> jobs[2];
    for (int k = 0; k < 2; ++k) {
      jobs[k] = JobFor(k == 0 ? path : floats);
      jobs[k]->full_song_ = false;
      jobs[k]->start_time_ = c.start;
      jobs[k]->stop_time_ = c.stop;
      const Decoding d = Decode(jobs[k].get());
      EXPECT_TRUE(d.messages.empty());
      ASSERT_TRUE(jobs[k]->audio_loaded_ && !jobs[k]->cancelled_);
    }
    const TranscriptionJob& region = *jobs[0];
    const TranscriptionJob& held = *jobs[1];
    EXPECT_EQ(region.sample_rate_, held.sample_rate_);
    EXPECT_EQ(region.frame_count_, held.frame_count_);
    EXPECT_EQ(region.start_time_, held.start_time_);
    EXPECT_EQ(region.stop_time_, held.stop_time_);
    EXPECT_EQ(region.duration_, held.duration_);
    EXPECT_EQ(region.channels_, held.channels_);
    EXPECT_EQ(region.mono_, held.mono_);
    EXPECT_EQ(region.channels_, FramesOf(*Whole(path), region));
  }
  // The common case by hand: 44.1 kHz halved, the region's frames counted from its start.
  auto job = JobFor(MakeNoiseWav(Path("n.wav"), 44100, 2, 6));
  job->full_song_ = false;
  job->start_time_ = 2.31;
  job->stop_time_ = 4.2;
  Decode(job.get());
  EXPECT_EQ(job->frame_count_,
            static_cast<int>(std::trunc(22050 * 4.2) - std::trunc(22050 * 2.31)) + 1);
  EXPECT_DOUBLE_EQ(job->duration_, 4.2 - 2.31);
}

// The mix of more than two channels can pass full scale, and the scaling then follows the peak
// of the whole file: a region of a loud start's file is scaled as in the whole file, its mix
// held alone as the same samples in a float WAV are.
TEST_F(AudioInputTest, ARegionOfAFileMixedDownToTwoChannelsIsScaledAsTheWholeFile) {
  constexpr int kRate = 8000, kChannels = 6;
  std::vector<short> data;
  for (int t = 0; t < 4 * kRate; ++t)
    data.insert(data.end(), kChannels,
                static_cast<short>((t % 2 ? 1 : -1) * (t < kRate ? 30000 : 1000)));
  WavBytes wav;
  wav.Header();
  wav.Format(kChannels, kRate);
  wav.Data(data);
  const QString path =
      MakeFile(Path("six.wav"), QByteArray(wav.bytes.data(), static_cast<int>(wav.bytes.size())));
  AudioDecoder decoder(path.toStdString());
  ASSERT_EQ(decoder.Open(), QAudioDecoder::NoError);
  const std::vector<float> mixed(decoder.Samples(), decoder.Samples() + decoder.SampleCount());
  ASSERT_GT(*std::max_element(mixed.begin(), mixed.end()), 1.0f);
  const QString floats = MakeFloatWav(Path("six_f.wav"), kRate, 2, mixed);
  std::shared_ptr<TranscriptionJob> jobs[2] = {JobFor(path), JobFor(floats)};
  for (auto& job : jobs) {
    job->full_song_ = false;
    job->start_time_ = 2.0;
    job->stop_time_ = 3.0;
    Decode(job.get());
    ASSERT_TRUE(job->audio_loaded_ && !job->cancelled_);
  }
  EXPECT_EQ(jobs[0]->channels_, jobs[1]->channels_);
  EXPECT_EQ(jobs[0]->channels_, FramesOf(*Whole(path), *jobs[0]));
}

TEST(AudioRegion, KeepsTheRegionOnTheFilesOwnTimeAxis) {
  auto job = RampJob(22050 * 4, 22050);
  job->full_song_ = false;
  job->start_time_ = 2.0;
  job->stop_time_ = 3.0;
  Audio(job.get()).ApplyProcessingRegion();
  EXPECT_EQ(job->frame_count_, 22051);
  EXPECT_DOUBLE_EQ(job->start_time_, 2.0);
  EXPECT_DOUBLE_EQ(job->stop_time_, 3.0);
  EXPECT_DOUBLE_EQ(job->duration_, 1.0);
  for (const auto& channel : job->channels_) {
    ASSERT_EQ(channel.size(), 22051u);
    EXPECT_EQ(channel.front(), 44100.0f);
    EXPECT_EQ(channel.back(), 66150.0f);
  }
}

TEST(AudioRegion, EmptyOrOutsideRegionsProcessTheWholeAudio) {
  const struct {
    double start;
    double stop;
  } cases[] = {{5.0, 6.0}, {4.0, 9.0}, {-1.0, 0.0}, {2.0, 2.0}, {0.0, 0.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << " .. " << c.stop);
    auto job = RampJob(1000 * 4, 1000);
    job->full_song_ = false;
    job->start_time_ = c.start;
    job->stop_time_ = c.stop;
    Audio(job.get()).ApplyProcessingRegion();
    EXPECT_EQ(job->frame_count_, 4000);
    EXPECT_EQ(job->start_time_, 0.0);
    EXPECT_DOUBLE_EQ(job->stop_time_, 4.0);
    EXPECT_DOUBLE_EQ(job->duration_, 4.0);
  }
}

TEST(AudioRegion, AStopBeforeTheStartMeansToTheEnd) {
  // A start alone (the stop stays 0) is the common case of this rule.
  for (double stop : {0.0, 1.0}) {
    auto job = RampJob(1000 * 4, 1000);
    job->full_song_ = false;
    job->start_time_ = 3.0;
    job->stop_time_ = stop;
    Audio(job.get()).ApplyProcessingRegion();
    EXPECT_DOUBLE_EQ(job->start_time_, 3.0);
    EXPECT_DOUBLE_EQ(job->stop_time_, 4.0);
    EXPECT_DOUBLE_EQ(job->duration_, 1.0);
    EXPECT_EQ(job->frame_count_, 3999 - 3000 + 1);  // the end index is clamped to the last sample
  }
}

TEST(AudioRegion, AStopBeyondTheEndEndsAtTheEndAfterRateReduction) {
  auto job = RampJob(44100 * 2, 44100);
  job->full_song_ = false;
  job->start_time_ = 1.0;
  job->stop_time_ = 10.0;
  Audio(job.get()).ApplyProcessingRegion();
  EXPECT_EQ(job->sample_rate_, 22050);
  EXPECT_DOUBLE_EQ(job->stop_time_, 2.0);
  // first = 22050, last clamped to the final sample 44099.
  EXPECT_EQ(job->frame_count_, 44099 - 22050 + 1);
  EXPECT_EQ(job->channels_[0].front(), 0.5f * (44100 + 44101));
}

TEST(AudioDownsample, EachOutputIsTheMeanOfTheFirstTwoOfItsGroup) {
  const struct {
    int frames;
    int factor;
    std::vector<float> expected;
  } cases[] = {
      {10, 2, {0.5f, 2.5f, 4.5f, 6.5f, 8.5f}},
      {11, 2, {0.5f, 2.5f, 4.5f, 6.5f, 8.5f}},
      {10, 4, {0.5f, 4.5f}},
      {3, 1, {0.5f, 1.5f, 2.0f}},  // the last sample has no successor and is kept
      {1, 1, {0.0f}},
      {1, 2, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frames << " / " << c.factor);
    auto job = RampJob(c.frames, 44100);
    Audio(job.get()).DownsampleAudio(c.factor);
    EXPECT_EQ(job->frame_count_, static_cast<int>(c.expected.size()));
    EXPECT_DOUBLE_EQ(job->sample_rate_, 44100.0 / c.factor);
    for (const auto& channel : job->channels_)
      EXPECT_EQ(channel, c.expected);
    EXPECT_TRUE(job->mono_.empty());  // no mono mix before the audio is loaded
  }
}

TEST(AudioDownsample, RebuildsTheMonoMixOfLoadedAudio) {
  auto job = RampJob(16, 88200);
  Audio audio(job.get());
  audio.SetMonoData();
  ASSERT_TRUE(job->audio_loaded_);
  audio.DownsampleIfNeeded();
  EXPECT_EQ(job->sample_rate_, 22050);
  EXPECT_EQ(job->mono_, (std::vector<float>{0.5f, 4.5f, 8.5f, 12.5f}));
}

TEST(AudioMono, IsTheMeanOfTheChannelsAndNeedsFourSamples) {
  auto job = RampJob(4, 22050, 2);
  job->channels_[1] = {2.0f, 2.0f, 2.0f, 2.0f};
  Audio(job.get()).SetMonoData();
  EXPECT_EQ(job->mono_, (std::vector<float>{1.0f, 1.5f, 2.0f, 2.5f}));
  EXPECT_TRUE(job->audio_loaded_);

  auto short_job = RampJob(3, 22050, 1);
  std::vector<Messages::Message> messages;
  Audio audio(short_job.get());
  QObject::connect(&audio, &Audio::Message,
                   [&messages](Messages::Message m, const QString&) { messages.push_back(m); });
  audio.SetMonoData();
  EXPECT_EQ(messages, std::vector<Messages::Message>{Messages::kAudioTooShort});
  EXPECT_TRUE(short_job->cancelled_);
  EXPECT_FALSE(short_job->audio_loaded_);
}

}  // namespace
