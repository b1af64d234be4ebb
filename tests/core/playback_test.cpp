/*
 * Checks note mixing, time stretching and playback state without a sound device. Fixture gives the
 * manager a factory that returns a FakeSink, and its signal handlers collect messages, positions
 * and stops. Tests either mix into their own buffer with AddNotesToAudio or call Play and then
 * drive the manager by hand: AddStretchedData and FillBuffer produce more output in data_, while
 * OnNotify and OnStateChanged take the place of calls from the device. Sample files must be
 * written before the notes that use them are rendered.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <memory>
#include <vector>

#include "AudioSink.h"
#include "PlaybackManager.h"
#include "TranscriptionJob.h"
#include "WavBytes.h"

namespace {

const int kRate = 22050;

// Records what playback asks of the device; the test sets what the device reports.
class FakeSink : public AudioSink {
 public:
  using AudioSink::AudioSink;
  // The stream passed in is ignored, so the sink takes nothing out of data_ and tests can examine
  // all that was produced.
  void Start(QIODevice*) override { ++starts; }
  void Stop() override { ++stops; }
  void Suspend() override {}
  void Resume() override {}
  void SetNotifyInterval(int) override {}
  void SetVolume(double) override {}
  qint64 ProcessedUSecs() const override { return processed_usecs; }
  QAudio::Error Error() const override { return error; }

  int starts = 0;
  int stops = 0;
  // Stays at 0 throughout, so a reported position equals the start of the range.
  qint64 processed_usecs = 0;
  QAudio::Error error = QAudio::NoError;
};

// Member order matters. The initializer of manager calls prefix(), which fills dir, so dir must be
// declared, and therefore constructed, before manager. The state used by the sink factory also
// precedes it.
struct Fixture {
  Fixture()
      : manager(prefix(), [this](const QAudioFormat& format, QObject* parent) {
          // Recorded before the device_works check, so a test can also inspect a format that was
          // refused.
          last_format = format;
          if (!device_works)
            return static_cast<AudioSink*>(nullptr);
          // Overwritten at each creation: sink points to the newest one, and a test that wants the
          // earlier one must save the pointer first.
          sink = new FakeSink(parent);
          return static_cast<AudioSink*>(sink);
        }) {
    job = std::make_shared<TranscriptionJob>();
    job->sample_rate_ = kRate;
    QObject::connect(&manager, &PlaybackManager::Message,
                     [this](Messages::Message m, QString text) { messages.emplace_back(m, text); });
    QObject::connect(&manager, &PlaybackManager::PlaybackStopped, [this]() { ++stopped; });
    QObject::connect(&manager, &PlaybackManager::PositionChanged,
                     [this](qlonglong ms, qlonglong, double) { positions.push_back(ms); });
  }
  // The first call, made while manager is being constructed, creates the directory. Later calls
  // reuse it, so WriteKey puts its files where the manager looks.
  QString prefix() {
    if (!dir)
      dir = std::make_unique<QTemporaryDir>();
    return dir->filePath(QStringLiteral("piano_key_"));
  }
  // The file is mono at kRate whatever the job's rate is. QFile closes it on return, so the data
  // is on disk before a mix reads it. A failed ASSERT_TRUE leaves this helper but not the calling
  // test.
  void WriteKey(int key, const std::vector<short>& samples) {
    QFile f(prefix() + QString::number(key) + ".wav");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    const std::vector<char> bytes = WavBytes::Mono(samples, kRate);
    f.write(bytes.data(), qint64(bytes.size()));
  }
  // `channels` of `seconds` each, made by `value(channel, sample)`.
  template <typename F>
  void SetAudio(int channels, double seconds, F value) {
    // The frame count is truncated to whole samples, and samples are stored per channel, not
    // interleaved. The job's start and stop times are left alone.
    job->channel_count_ = channels;
    job->frame_count_ = int(seconds * kRate);
    job->channels_.assign(channels, std::vector<float>(job->frame_count_));
    for (int c = 0; c < channels; ++c)
      for (int i = 0; i < job->frame_count_; ++i)
        job->channels_[c][i] = float(value(c, i));
    job->audio_loaded_ = true;
  }
  // The start is in seconds, and a velocity of 127 means full gain. Keying by start and key lets
  // different keys begin at the same moment.
  void AddNote(int key, double start, int velocity) {
    InteractiveNote note;
    note.key_ = key;
    note.start_ = start;
    note.velocity_ = velocity;
    job->notes_.emplace(std::make_pair(start, key), note);
    job->notes_loaded_ = true;
  }
  // Plays the range and produces every hop of it; the output samples, interleaved.
  std::vector<short> Render(double start, double stop) {
    manager.SetCurrentJob(job);
    manager.Play(start, stop);
    // Play has already produced the first hops. The loop asks for more until a call adds no bytes,
    // which marks the end of the range; -1 differs from any size, so at least one call is made.
    int before = -1;
    while (manager.data_.size() != before) {
      before = manager.data_.size();
      manager.AddStretchedData();
    }
    const short* p = reinterpret_cast<const short*>(manager.data_.constData());
    // data_ counts bytes, two per sample. The result is a copy, so it stays valid when the fixture
    // goes away.
    return std::vector<short>(p, p + manager.data_.size() / 2);
  }

  std::unique_ptr<QTemporaryDir> dir;
  bool device_works = true;
  FakeSink* sink = nullptr;
  QAudioFormat last_format;
  PlaybackManager manager;
  std::shared_ptr<TranscriptionJob> job;
  std::vector<std::pair<Messages::Message, QString>> messages;
  std::vector<qlonglong> positions;
  int stopped = 0;
};

// A falling ramp that wraps: with peak 20000 it runs 20000, 19963, 19926 and so on, reaches -17 at
// index 541 and jumps back up to 19966 at index 1082. Neighbouring samples differ, so an offset of
// one sample fails the comparison. The peak must fit in a short.
std::vector<short> KeySample(int n, int peak) {
  std::vector<short> s(n);
  for (int i = 0; i < n; ++i)
    s[i] = short(peak - (i * 37) % (2 * peak));
  return s;
}

TEST(AddNotesToAudioTest, OneNoteIsTheKeySampleAtItsTimeAndGain) {
  Fixture f;
  const std::vector<short> sample = KeySample(3000, 20000);
  f.WriteKey(40, sample);
  f.job->channel_count_ = 2;
  f.AddNote(40, 0.5, 100);
  std::vector<short> buffer(2 * kRate * 2, 0);  // two seconds, stereo
  f.manager.AddNotesToAudio(0, 0.5, f.job.get(), &buffer);
  // The start is rounded to the nearest sample: 0.5 s gives 11025.
  const int s = int(0.5 * kRate + 0.5);
  // Velocity times volume over 127, here about 0.394, so the first sample of 20000 becomes 7874.
  const double gain = 100 * 0.5 / 127;
  for (int i = 0; i < kRate * 2; ++i) {
    const int k = i - s;
    // Rounding is toward zero for both signs: -17 * 0.394 is -6.69 and gives -6, not -7.
    const short want = (k >= 0 && k < 3000) ? short(std::trunc(sample[k] * gain)) : 0;
    ASSERT_EQ(buffer[2 * i], want) << i;
    ASSERT_EQ(buffer[2 * i + 1], want) << i;
  }
  EXPECT_EQ(buffer.size(), size_t(4 * kRate));
}

TEST(AddNotesToAudioTest, CursorCarriesANoteAcrossBuffersAndLateNotesStayOut) {
  Fixture f;
  const std::vector<short> sample = KeySample(5000, 12000);
  f.WriteKey(10, sample);
  f.job->channel_count_ = 1;
  f.AddNote(10, 0.1, 90);
  // Long enough for the entire note, which starts at sample 2205 and ends before 7205.
  std::vector<short> whole(8192, 0);
  f.manager.AddNotesToAudio(0, 1.0, f.job.get(), &whole);

  // The cursor remembers how far the note has been played between calls, so it is rewound before
  // the same note is mixed again in pieces.
  f.job->notes_.begin()->second.playback_cursor_ = 0;
  std::vector<short> pieces;
  // The note begins 157 samples into the second hop and ends 1061 samples into the fourth, so it
  // crosses two hop borders.
  for (int start = 0; start < 8192; start += 2048) {
    std::vector<short> hop(2048, 0);
    f.manager.AddNotesToAudio(start, 1.0, f.job.get(), &hop);
    pieces.insert(pieces.end(), hop.begin(), hop.end());
  }
  EXPECT_EQ(pieces, whole);

  // Started before this buffer and never begun: not heard. Nor a note before the job's start.
  f.job->notes_.begin()->second.playback_cursor_ = 0;
  f.AddNote(10, -0.5, 90);
  std::vector<short> later(2048, 0);
  // The note at 0.1 s would still be sounding at sample 4096, so the silence comes from its late
  // start and not from its having ended.
  f.manager.AddNotesToAudio(4096, 1.0, f.job.get(), &later);
  EXPECT_EQ(later, std::vector<short>(2048, 0));

  // No notes, a missing key: unchanged.
  Fixture g;
  g.job->channel_count_ = 1;
  // A non-zero fill shows a buffer that was cleared as well as one that was added to.
  std::vector<short> same(100, 7);
  g.manager.AddNotesToAudio(0, 1.0, g.job.get(), &same);
  g.AddNote(3, 0.0, 127);
  g.manager.AddNotesToAudio(0, 1.0, g.job.get(), &same);
  EXPECT_EQ(same, std::vector<short>(100, 7));
}

TEST(AddNotesToAudioTest, MixedNotesSaturateAt16Bits) {
  Fixture f;
  // Two positive notes cover samples 0 to 99. Three negative ones start at 0.01 s, which is 220.5
  // and rounds to 221, so the groups do not overlap.
  for (int key : {1, 3})
    f.WriteKey(key, std::vector<short>(100, 30000));
  for (int key : {2, 4, 5})
    f.WriteKey(key, std::vector<short>(100, -30000));
  f.job->channel_count_ = 1;
  for (int key : {1, 3})
    f.AddNote(key, 0.0, 127);
  for (int key : {2, 4, 5})
    f.AddNote(key, 0.01, 127);  // from sample 221
  std::vector<short> buffer(400, 0);
  f.manager.AddNotesToAudio(0, 1.0, f.job.get(), &buffer);
  // 30000 + 30000 is limited to 32767. Three times -30000 is limited to -32767, so the range is
  // symmetric and -32768 is not produced.
  EXPECT_EQ(buffer[50], 32767);
  EXPECT_EQ(buffer[150], 0);
  EXPECT_EQ(buffer[250], -32767);
}

TEST(AddNotesToAudioTest, SampleOfAnotherRateIsResampledToTheJob) {
  Fixture f;
  f.WriteKey(7, std::vector<short>(1000, 1000));  // written at 22050 Hz
  f.job->channel_count_ = 1;
  // The file keeps its 22050 Hz header, so its 1000 samples must become about 2000 at the job's
  // rate. The tolerance of 40 leaves room for the resampler's edges.
  f.job->sample_rate_ = 44100;
  f.AddNote(7, 0.0, 127);
  std::vector<short> buffer(4000, 0);
  f.manager.AddNotesToAudio(0, 1.0, f.job.get(), &buffer);
  int sounding = 0;
  for (short v : buffer)
    sounding += v != 0;
  EXPECT_NEAR(sounding, 2000, 40);
}

// Frequency from the upward zero crossings of channel `c` of interleaved samples in [from, to).
double Frequency(const std::vector<short>& s, int channels, int c, size_t from, size_t to) {
  double first = -1, last = -1;
  int count = 0;
  for (size_t i = from + 1; i < to; ++i) {
    const double a = s[(i - 1) * channels + c], b = s[i * channels + c];
    if (a < 0 && b >= 0) {
      // Linear interpolation between the two samples: a = -100 and b = 300 put the crossing a
      // quarter of a sample after i - 1. The condition above makes b - a positive.
      const double t = double(i - 1) + (-a) / (b - a);
      if (first < 0)
        first = t;
      last = t;
      ++count;
    }
  }
  // N crossings enclose N - 1 periods. With fewer than two there is no period to measure, and the
  // result is 0.
  return count > 1 ? (count - 1) * kRate / (last - first) : 0.0;
}

TEST(TimeStretchTest, SineKeepsItsPitchAndHalfSpeedDoublesTheLength) {
  std::vector<size_t> lengths;
  for (double rate : {1.0, 0.5}) {
    Fixture f;
    // Channel 1 is silent so that any leak from the tone in channel 0 shows up.
    f.SetAudio(2, 2.0, [](int c, int i) {
      return c == 0 ? 10000 * std::sin(2 * M_PI * 440.0 * i / kRate) : 0.0;
    });
    f.manager.playback_rate_ = rate;
    const std::vector<short> out = f.Render(0.0, 2.0);
    const size_t frames = out.size() / 2;
    // Also protects the unsigned subtraction below, which would wrap on a short output, and leaves
    // more than 4096 frames to measure between the skipped ends.
    ASSERT_GT(frames, 3 * 4096u) << rate;
    EXPECT_NEAR(Frequency(out, 2, 0, 4096, frames - 4096), 440.0, 2.0) << rate;
    short loudest = 0;
    for (size_t i = 0; i < frames; ++i) {
      ASSERT_EQ(out[2 * i + 1], 0) << "silent channel, frame " << i;
      if (i > 4096 && i < frames - 4096)
        loudest = std::max<short>(loudest, out[2 * i]);
    }
    if (rate == 1.0) {
      // Through at (2/3)^2 of its level, the first hop rising with the window.
      EXPECT_NEAR(loudest, 10000 * 4.0 / 9.0, 150);
      // Frame 10 lies where the window has hardly begun to rise, so the output is still close to
      // zero.
      EXPECT_LT(std::abs(out[2 * 10]), 20);
    }
    // The map holds one entry more than the hops made; entry 0 belongs to the start of the range.
    EXPECT_EQ(f.manager.time_map_.size(), size_t(f.manager.hops_done_) + 1);
    lengths.push_back(frames);
  }
  // Half speed reads the input half as fast. The ratio is not exact because output comes in whole
  // hops.
  EXPECT_NEAR(double(lengths[1]) / double(lengths[0]), 2.0, 0.05);
}

TEST(TimeStretchTest, NotesAloneAndSaturatedOutput) {
  Fixture f;
  f.WriteKey(30, std::vector<short>(8000, 32000));
  f.SetAudio(1, 1.0, [](int, int i) { return 20000 * std::sin(i * 0.1); });
  f.AddNote(30, 0.0, 127);
  f.AddNote(31, 0.0, 127);  // no sample file: silent
  // The sine stays loaded but must not be heard, so the exact values below come from the note
  // alone.
  f.manager.play_audio_ = false;
  f.manager.note_volume_ = 1.0;
  std::vector<short> out = f.Render(0.0, 1.0);
  ASSERT_GE(out.size(), 8000u);
  // Notes go out at a third of their level: 32000 / 3 is 10666.67, truncated to 10666. Index 7999
  // is the last sample of the key file and lies in the fourth hop, so the note must carry on
  // across hops.
  EXPECT_EQ(out[0], short(std::trunc(32000 / 3.0)));
  EXPECT_EQ(out[7999], short(std::trunc(32000 / 3.0)));

  Fixture g;
  for (int key = 0; key < 4; ++key)
    g.WriteKey(key, std::vector<short>(8000, 32000));
  g.SetAudio(1, 1.0, [](int, int) { return 0.0; });
  for (int key = 0; key < 4; ++key)
    g.AddNote(key, 0.0, 127);
  out = g.Render(0.0, 1.0);
  // At full volume the four notes add up to 4 * 32000 / 3, about 42666, which is beyond 16 bits
  // and is limited.
  EXPECT_EQ(out[100], 32767);

  // Notes off: only the (silent) audio.
  Fixture h;
  h.WriteKey(0, std::vector<short>(8000, 32000));
  h.SetAudio(1, 1.0, [](int, int) { return 0.0; });
  h.AddNote(0, 0.0, 127);
  h.manager.play_notes_ = false;
  out = h.Render(0.0, 1.0);
  EXPECT_EQ(out, std::vector<short>(out.size(), 0));
}

TEST(PlaybackTest, DeviceErrorCodesMapToMessages) {
  struct Case {
    QAudio::Error error;
    const char* text;
  };
  // The texts are the numeric values of the QAudio errors. Value 3, the underrun, is missing here
  // because it does not stop playback and is tested below.
  for (const Case& c :
       {Case{QAudio::OpenError, "1"}, Case{QAudio::IOError, "2"}, Case{QAudio::FatalError, "4"}}) {
    Fixture f;
    f.SetAudio(1, 2.0, [](int, int i) { return double(i % 100); });
    f.manager.SetCurrentJob(f.job);
    f.manager.Play(0.0, 2.0);
    ASSERT_NE(f.sink, nullptr);
    // Set after Play, so the start succeeds and the next request for data finds the error.
    f.sink->error = c.error;
    f.manager.AddStretchedData();
    ASSERT_EQ(f.messages.size(), 1u) << c.text;
    EXPECT_EQ(f.messages[0].first, Messages::kPlaybackError);
    EXPECT_EQ(f.messages[0].second, QString(c.text));
    EXPECT_EQ(f.manager.state_, PlaybackManager::kStopped);
    EXPECT_TRUE(f.manager.data_.isEmpty());
  }

  // An underrun is reported on standard output and the hop is still made.
  Fixture f;
  f.SetAudio(1, 2.0, [](int, int i) { return double(i % 100); });
  f.manager.SetCurrentJob(f.job);
  f.manager.Play(0.0, 2.0);
  // Play has already made some hops, so the check below compares against this count instead of a
  // fixed number.
  const int hops = f.manager.hops_done_;
  f.sink->error = QAudio::UnderrunError;
  testing::internal::CaptureStdout();
  f.manager.AddStretchedData();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Underrun Error\n");
  EXPECT_EQ(f.manager.hops_done_, hops + 1);
  EXPECT_EQ(f.manager.state_, PlaybackManager::kPlaying);
  EXPECT_TRUE(f.messages.empty());

  // A device that does not take the format: message 43 with no text.
  Fixture g;
  g.device_works = false;
  g.SetAudio(2, 1.0, [](int, int) { return 0.0; });
  g.manager.SetCurrentJob(g.job);
  g.manager.Play(0.0, 1.0);
  ASSERT_EQ(g.messages.size(), 1u);
  EXPECT_EQ(g.messages[0].first, Messages::kPlaybackError);
  EXPECT_TRUE(g.messages[0].second.isEmpty());
  // The format was offered to the factory before it returned null, so it can be checked although
  // no sink exists.
  EXPECT_EQ(g.last_format.channelCount(), 2);
  EXPECT_EQ(g.last_format.sampleRate(), kRate);
  EXPECT_EQ(g.manager.state_, PlaybackManager::kStopped);
}

TEST(PlaybackTest, RangesAndLooping) {
  Fixture f;
  f.SetAudio(1, 20.0, [](int, int i) { return double(i % 50); });
  f.job->start_time_ = 0.0;
  f.job->stop_time_ = 20.0;
  f.manager.SetCurrentJob(f.job);

  // Shorter than one frame: nothing happens and nothing is said.
  f.manager.Play(1.0, 1.0 + 4094.0 / kRate);
  // The stop sample is included in the range, so 4094 / kRate spans 4095 samples, one fewer than a
  // frame of 4096. The null sink shows that Play gave up before asking for a device.
  EXPECT_EQ(f.manager.state_, PlaybackManager::kStopped);
  EXPECT_EQ(f.sink, nullptr);

  // The first fill is half a second ahead, and the position starts at the range's start.
  f.manager.Play(10.0, 12.0);
  // Half a second is 11025 samples, which holds five whole hops of 2048 (10240) but not six
  // (12288).
  EXPECT_EQ(f.manager.hops_done_, 5);
  EXPECT_EQ(f.sink->starts, 1);
  f.manager.OnNotify();
  ASSERT_EQ(f.positions.size(), 1u);
  EXPECT_EQ(f.positions[0], 10000);

  // A range of exactly one frame plays that frame; looped, every turn plays it again.
  f.manager.loop_ = true;
  f.manager.Play(1.0, 1.0 + 4095.0 / kRate);
  // 22050 + 4095 = 26145, the last sample of the frame itself and not one past it.
  EXPECT_EQ(f.manager.stop_position_, kRate + 4095);
  EXPECT_EQ(f.manager.hops_done_, 1);
  // One hop of 2048 mono samples at two bytes each.
  EXPECT_EQ(f.manager.data_.size(), 2048 * 2);
  FakeSink* first = f.sink;
  // Idle means the device has played all it was given. With loop_ set, the manager starts the
  // range again on a new sink and makes its single hop anew.
  f.manager.OnStateChanged(QAudio::IdleState);
  EXPECT_NE(f.sink, first);
  EXPECT_EQ(f.manager.state_, PlaybackManager::kPlaying);
  EXPECT_EQ(f.manager.data_.size(), 2048 * 2);
  // Neither replacing a running range through Play nor looping counts as a stop.
  EXPECT_EQ(f.stopped, 0);

  // Pausing reports a stop; the end of the range without loop stops.
  f.manager.TogglePause();
  // FakeSink::Suspend does nothing, so the state change that a device would report is delivered by
  // hand.
  f.manager.OnStateChanged(QAudio::SuspendedState);
  EXPECT_EQ(f.stopped, 1);
  f.manager.TogglePause();
  // Cleared after resuming, so the same idle state that restarted the range above now ends it.
  f.manager.loop_ = false;
  f.manager.OnStateChanged(QAudio::IdleState);
  EXPECT_EQ(f.manager.state_, PlaybackManager::kStopped);
  EXPECT_EQ(f.stopped, 2);

  // A start before the job and a stop past its end are limited to its samples.
  f.manager.Play(-3.0, 100.0);
  EXPECT_EQ(f.manager.time_map_[0].second, 0.0);  // read from sample 0
  // The stop is inclusive, so the limit is the last index: 20 s give 441000 frames and a stop at
  // 440999.
  EXPECT_EQ(f.manager.stop_position_, f.job->frame_count_ - 1);

  // A cancelled job stops at the next fill; Play then does nothing.
  f.job->Cancel();
  // Cancel is called on the job, not the manager, so playback ends when this fill notices it.
  f.manager.FillBuffer();
  EXPECT_EQ(f.manager.state_, PlaybackManager::kStopped);
  f.manager.Play(0.0, 5.0);
  EXPECT_EQ(f.manager.state_, PlaybackManager::kStopped);
}

}  // namespace
