#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "TestAudio.h"
#include "WavBytes.h"
#include "core/AudioDecoder.h"

namespace {

using test_audio::MakeEncoded;
using test_audio::MakeFile;
using test_audio::MakeFloatWav;
using test_audio::MakeNoiseWav;
using test_audio::MakeWav;

struct Decoded {
  QAudioDecoder::Error error;
  int channels;
  int rate;
  int64_t count;
  std::vector<float> samples;
  float peak;
  std::vector<AudioDecoder::Damage> damage;
  bool cut_short;
  double decoded_seconds;
};

Decoded DecodeFile(const QString& path) {
  AudioDecoder decoder(path.toStdString());
  Decoded d;
  d.error = decoder.Open();
  d.channels = decoder.Channels();
  d.rate = decoder.SampleRate();
  d.count = decoder.SampleCount();
  d.peak = decoder.Peak();
  d.damage = decoder.damage();
  d.cut_short = decoder.cut_short();
  d.decoded_seconds = decoder.DecodedSeconds();
  d.samples.resize(static_cast<size_t>(d.count));
  // Read in pieces that do not divide the total, as a caller with a fixed buffer would.
  int64_t done = 0;
  while (done < d.count) {
    const int64_t got = decoder.Read(1000, d.samples.data() + done);
    if (got == 0)
      break;
    done += got;
  }
  EXPECT_EQ(done, d.count);
  float extra = 0;
  EXPECT_EQ(decoder.Read(1, &extra), 0);
  return d;
}

float Peak(const std::vector<float>& samples, int channel) {
  float peak = 0;
  for (size_t i = channel; i < samples.size(); i += 2)
    peak = std::max(peak, std::fabs(samples[i]));
  return peak;
}

class AudioDecoderTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  QString Path(const QString& name) const { return dir_.filePath(name); }
  QTemporaryDir dir_;
};

struct WavCase {
  int rate;
  int channels;
  int bits;
};

TEST_F(AudioDecoderTest, WavFilesGiveTwoChannelsAtTheirOwnRateWithExactCounts) {
  const WavCase cases[] = {{8000, 1, 16},  {8000, 2, 24},  {22050, 1, 24}, {22050, 2, 16},
                           {44100, 1, 16}, {44100, 2, 24}, {48000, 1, 24}, {48000, 2, 16}};
  for (const WavCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " ch, " << c.bits);
    const QString path =
        MakeWav(Path(QString("w%1_%2_%3.wav").arg(c.rate).arg(c.channels).arg(c.bits)), c.rate,
                c.channels, c.bits, 1.5);
    ASSERT_FALSE(path.isEmpty());
    const Decoded d = DecodeFile(path);
    EXPECT_EQ(d.error, QAudioDecoder::NoError);
    EXPECT_EQ(d.channels, 2);
    EXPECT_EQ(d.rate, c.rate);
    EXPECT_EQ(d.count, 2 * static_cast<int64_t>(c.rate * 3 / 2));
    // sox wrote amplitude 0.5 on every channel.
    EXPECT_NEAR(Peak(d.samples, 0), 0.5, 0.01);
    EXPECT_NEAR(Peak(d.samples, 1), 0.5, 0.01);
  }
}

TEST_F(AudioDecoderTest, MonoIsCopiedToBothChannelsUnchangedAndStereoKeepsItsChannels) {
  const Decoded mono = DecodeFile(MakeWav(Path("mono.wav"), 22050, 1, 16, 0.2));
  ASSERT_EQ(mono.error, QAudioDecoder::NoError);
  bool same = true;
  for (size_t i = 0; i + 1 < mono.samples.size(); i += 2)
    same = same && mono.samples[i] == mono.samples[i + 1];
  EXPECT_TRUE(same);
  EXPECT_NEAR(Peak(mono.samples, 0), 0.5, 0.01);  // no -3 dB pan law

  const Decoded stereo = DecodeFile(MakeWav(Path("stereo.wav"), 22050, 2, 16, 0.2));
  ASSERT_EQ(stereo.error, QAudioDecoder::NoError);
  int differing = 0;
  for (size_t i = 0; i + 1 < stereo.samples.size(); i += 2)
    differing += stereo.samples[i] != stereo.samples[i + 1];
  EXPECT_GT(differing, static_cast<int>(stereo.samples.size() / 4));
}

TEST_F(AudioDecoderTest, MoreThanTwoChannelsAreMixedDownToTwo) {
  const Decoded d = DecodeFile(MakeWav(Path("six.wav"), 44100, 6, 16, 0.5));
  ASSERT_EQ(d.error, QAudioDecoder::NoError);
  EXPECT_EQ(d.channels, 2);
  EXPECT_EQ(d.count, 2 * 22050);
  EXPECT_GT(Peak(d.samples, 0), 0.1);
  EXPECT_GT(Peak(d.samples, 1), 0.1);
}

TEST_F(AudioDecoderTest, CompressedFormatsDecodeToAboutTheirLength) {
  // Lossy encoders pad the start and end; exact for the lossless FLAC.
  const struct {
    const char* name;
    int rate;
    int channels;
    double tolerance_s;
  } cases[] = {{"a.flac", 44100, 2, 0.0}, {"b.flac", 22050, 1, 0.0}, {"c.mp3", 44100, 2, 0.05},
               {"d.mp3", 22050, 1, 0.05}, {"e.ogg", 44100, 2, 0.05}, {"f.m4a", 48000, 2, 0.05}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = MakeEncoded(Path(c.name), c.rate, c.channels, 2.0);
    ASSERT_FALSE(path.isEmpty());
    const Decoded d = DecodeFile(path);
    EXPECT_EQ(d.error, QAudioDecoder::NoError);
    EXPECT_EQ(d.channels, 2);
    EXPECT_EQ(d.rate, c.rate);
    EXPECT_NEAR(d.count / 2.0 / c.rate, 2.0, c.tolerance_s + 1e-9);
  }
}

TEST_F(AudioDecoderTest, PathsWithSpacesNonAsciiAndProtocolLikeNamesAreLocalFiles) {
  ASSERT_TRUE(QDir(dir_.path()).mkpath("Mes morceaux à jouer"));
  for (const QString& name : {QString("Mes morceaux à jouer/Für Elise – 練習.wav"),
                              QString("http:not a url.wav"), QString("concat:x.wav")}) {
    SCOPED_TRACE(name.toStdString());
    const QString path = MakeWav(Path(name), 8000, 1, 16, 0.25);
    ASSERT_FALSE(path.isEmpty());
    const Decoded d = DecodeFile(path);
    EXPECT_EQ(d.error, QAudioDecoder::NoError);
    EXPECT_EQ(d.count, 2 * 2000);
  }
  // A relative protocol-like name is still looked up as a file.
  EXPECT_EQ(DecodeFile("http:no-such-file.wav").error, QAudioDecoder::ResourceError);
}

TEST_F(AudioDecoderTest, NonFiniteSamplesBecomeZero) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> data = {0.25f, nan, -inf, 0.5f, inf, -0.75f, 2.0f, 0.0f};
  const Decoded d = DecodeFile(MakeFloatWav(Path("odd.wav"), 8000, 2, data));
  ASSERT_EQ(d.error, QAudioDecoder::NoError);
  const std::vector<float> expected = {0.25f, 0.0f, 0.0f, 0.5f, 0.0f, -0.75f, 2.0f, 0.0f};
  EXPECT_EQ(d.samples, expected);
}

TEST_F(AudioDecoderTest, FailuresReportNoChannelsAndTheirKind) {
  ASSERT_TRUE(QDir(dir_.path()).mkpath("folder.wav"));
  using Problem = AudioDecoder::Problem;
  // An MP3 cut inside its first frame header, after its tag.
  const QString mp3 = MakeEncoded(Path("whole.mp3"), 44100, 1, 1.0);
  QFile whole(mp3);
  ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
  QFile wav(MakeWav(Path("whole.wav"), 44100, 1, 16, 0.5));
  ASSERT_TRUE(wav.open(QIODevice::ReadOnly));
  const QByteArray wav_header_and_a_byte = wav.read(45);
  const struct {
    QString path;
    QAudioDecoder::Error error;
    Problem problem;
  } cases[] = {
      {Path("missing.wav"), QAudioDecoder::ResourceError, Problem::kNone},
      {Path("folder.wav"), QAudioDecoder::ResourceError, Problem::kFolder},
      {MakeFile(Path("empty.wav"), QByteArray()), QAudioDecoder::FormatError, Problem::kEmpty},
      {MakeFile(Path("text.mp3"), QByteArray("This is not audio at all.\n").repeated(40)),
       QAudioDecoder::FormatError, Problem::kNone},
      {MakeFile(Path("cut.wav"), QByteArray("RIFF\x24\x00\x00\x00WAVEfmt ", 16)),
       QAudioDecoder::FormatError, Problem::kTooShort},
      {MakeFile(Path("cut.mp3"), whole.read(100)), QAudioDecoder::FormatError, Problem::kTooShort},
      // A WAV header and the first byte of its data.
      {MakeFile(Path("one byte.wav"), wav_header_and_a_byte), QAudioDecoder::FormatError,
       Problem::kTooShort},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    ASSERT_FALSE(c.path.isEmpty());
    AudioDecoder decoder(c.path.toStdString());
    EXPECT_EQ(decoder.Open(), c.error);
    EXPECT_EQ(decoder.error(), c.error);
    EXPECT_EQ(decoder.problem(), c.problem);
    EXPECT_EQ(decoder.Channels(), 0);
    EXPECT_EQ(decoder.SampleCount(), 0);
    float sample = 0;
    EXPECT_EQ(decoder.Read(1, &sample), 0);
  }
}

// Every format, whole, cut at half its length, and with garbage over 2 KB of its middle.
TEST_F(AudioDecoderTest, DamageIsReportedAndLostFramesBecomeSilenceOfTheirLength) {
  for (const char* name : {"s.wav", "s.flac", "s.mp3", "s.ogg", "s.m4a"}) {
    SCOPED_TRACE(name);
    const QString path = MakeEncoded(Path(name), 44100, 1, 10.0);
    ASSERT_FALSE(path.isEmpty());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    AudioDecoder healthy(path.toStdString());
    ASSERT_EQ(healthy.Open(), QAudioDecoder::NoError);
    EXPECT_TRUE(healthy.damage().empty());
    EXPECT_FALSE(healthy.cut_short());
    const double whole = healthy.DecodedSeconds();

    if (QString(name) != "s.m4a") {  // the index of an MP4 file lies at its end
      AudioDecoder cut(
          MakeFile(Path(QString("cut_") + name), bytes.left(bytes.size() / 2)).toStdString());
      ASSERT_EQ(cut.Open(), QAudioDecoder::NoError);
      EXPECT_TRUE(cut.cut_short());
      EXPECT_LT(cut.DecodedSeconds(), 0.7 * whole);
      EXPECT_GT(cut.DecodedSeconds(), 0.2 * whole);
      if (QString(name) != "s.ogg") {  // an Ogg stream states no length
        EXPECT_NEAR(cut.stated_seconds(), whole, 0.05);
      }
    }

    if (QString(name) == "s.mp3" || QString(name) == "s.flac" || QString(name) == "s.ogg") {
      QByteArray damaged = bytes;
      for (int i = 0; i < 2048; ++i)
        damaged[damaged.size() / 2 + i] = static_cast<char>((i * 7919 + 13) % 251);
      AudioDecoder decoder(MakeFile(Path(QString("bad_") + name), damaged).toStdString());
      ASSERT_EQ(decoder.Open(), QAudioDecoder::NoError);
      ASSERT_FALSE(decoder.damage().empty());
      // Not in the middle of the time: codebooks and tags take the first bytes.
      EXPECT_GT(decoder.damage().front().at_seconds, 0.2 * whole);
      EXPECT_LT(decoder.damage().front().at_seconds, 0.8 * whole);
      EXPECT_GT(decoder.damage().front().lost_seconds, 0.0);
      EXPECT_FALSE(decoder.cut_short());
      // Whatever was lost was put back as silence: the audio keeps its length.
      EXPECT_NEAR(decoder.DecodedSeconds(), whole, 0.03);
    }
  }
}

TEST_F(AudioDecoderTest, AFileOfThreeSamplesDecodesToThreeFrames) {
  const Decoded d = DecodeFile(MakeFloatWav(Path("three.wav"), 8000, 1, {0.1f, 0.2f, 0.3f}));
  EXPECT_EQ(d.error, QAudioDecoder::NoError);
  EXPECT_EQ(d.count, 6);
}

}  // namespace

namespace {

// A requested region is held alone, from its margin before it to its margin after it, cut at
// the file's ends, with the very samples of the whole decoding in the frames that it gives
// them, and the whole file's peak, damage and length: decoded through a seek for integer PCM
// and FLAC, decoded whole and cut for the others (lossy, float, more than two channels, cut or
// damaged files). Regions that their margins would swallow or that start past the end are
// held whole.
TEST_F(AudioDecoderTest, ARegionHoldsTheSamplesOfTheWholeDecodingAndTheWholeFilesFindings) {
  const QString wav = MakeNoiseWav(Path("noise.wav"), 44100, 2, 8.0);
  const QString mono = MakeNoiseWav(Path("mono.wav"), 22050, 1, 8.0);
  const QString six = MakeNoiseWav(Path("six.wav"), 32000, 6, 8.0);  // its mix passes 1
  auto encode = [&](const QString& name) {
    EXPECT_TRUE(test_audio::RunTool("ffmpeg", {"-v", "error", "-y", "-i", wav, Path(name)}));
    return Path(name);
  };
  const QString flac = encode("noise.flac"), mp3 = encode("noise.mp3"), ogg = encode("noise.ogg");
  // Beyond full scale once, far before the regions.
  std::vector<float> loud(8 * 16000);
  for (size_t i = 0; i < loud.size(); ++i)
    loud[i] = 0.5f * std::sin(0.01f * static_cast<float>(i * i % 7919));
  loud[100] = -2.5f;
  const QString floats = MakeFloatWav(Path("float.wav"), 8000, 2, loud);
  auto bytes_of = [](const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
  };
  auto cut = [&](const QString& path) {
    const QByteArray bytes = bytes_of(path);
    return MakeFile(Path("cut_" + QFileInfo(path).fileName()), bytes.left(bytes.size() / 2));
  };
  const QString cut_wav = cut(wav), cut_flac = cut(flac), cut_mp3 = cut(mp3);
  QByteArray damaged = bytes_of(mp3);
  for (int i = 0; i < 2048; ++i)
    damaged[damaged.size() / 2 + i] = static_cast<char>((i * 7919 + 13) % 251);
  const QString bad_mp3 = MakeFile(Path("bad_noise.mp3"), damaged);
  constexpr double kMargin = 0.01;  // s
  const double kToTheEnd = HUGE_VAL;
  const struct {
    QString path;
    double start, stop;
    bool held;
  } cases[] = {
      {wav, 2.3, 4.1, true},
      {mono, 0.5, 6.5, true},
      {flac, 2.3, 4.1, true},
      {wav, 0.0, 1.0, true},    // at the start: no margin before it
      {wav, 0.005, 1.0, true},  // a part of the margin before it
      {wav, 2.3, 7.995, true},  // its margin reaches the end
      {wav, 7.2, 8.0, true},    // up to the end
      {flac, 6.0, kToTheEnd, true},
      {mono, 7.9, 9.5, true},    // past the end: to the end
      {wav, 2.3, 2.318, false},  // shorter than its two margins
      {wav, 7.99, kToTheEnd, false},
      {wav, 8.0, 9.0, false},  // starts at the end
      {wav, 3.0, 2.0, false},  // stops before it starts
      {cut_wav, 5.0, kToTheEnd, false},
      {cut_wav, 2.0, 3.0, true},  // within the audio of a cut file
      {cut_flac, 5.0, kToTheEnd, false},
      {cut_mp3, 1.0, kToTheEnd, true},
      {mp3, 2.3, 4.1, true},
      {mp3, 0.0, 0.5, true},
      {mp3, 6.5, kToTheEnd, true},
      {mp3, 7.99, kToTheEnd, false},
      {mp3, 8.5, 9.0, false},
      {bad_mp3, 5.5, 7.0, true},  // after the damage, which keeps its place
      {bad_mp3, 1.0, 2.0, true},  // before it
      {ogg, 3.1, 5.2, true},
      {ogg, 7.0, kToTheEnd, true},
      {floats, 2.3, 4.1, true},
      {six, 1.7, 3.9, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.toStdString() + " " + std::to_string(c.start) + " " +
                 std::to_string(c.stop));
    const Decoded whole = DecodeFile(c.path);
    ASSERT_EQ(whole.error, QAudioDecoder::NoError);
    AudioDecoder decoder(c.path.toStdString());
    decoder.RequestRegion(c.start, c.stop, kMargin);
    decoder.SetThreads(3);  // the whole decoding on one
    ASSERT_EQ(decoder.Open(), QAudioDecoder::NoError);
    EXPECT_EQ(decoder.SampleRate(), whole.rate);
    EXPECT_EQ(decoder.FileFrames(), whole.count / 2);
    EXPECT_EQ(decoder.cut_short(), whole.cut_short);
    EXPECT_EQ(decoder.cut_short(), c.path.contains("cut_"));
    EXPECT_EQ(decoder.DecodedSeconds(), whole.decoded_seconds);
    ASSERT_EQ(decoder.damage().size(), whole.damage.size());
    EXPECT_EQ(whole.damage.empty(), !c.path.contains("bad_"));
    for (size_t i = 0; i < whole.damage.size(); ++i) {
      EXPECT_EQ(decoder.damage()[i].at_seconds, whole.damage[i].at_seconds);
      EXPECT_EQ(decoder.damage()[i].lost_seconds, whole.damage[i].lost_seconds);
    }
    // Within 1 where a seek reaches the samples; a mix or floats beyond it set the scaling.
    if (c.path == floats || c.path == six) {
      EXPECT_GT(whole.peak, 1.0f);
    }
    if (whole.peak > 1.0f)
      EXPECT_EQ(decoder.Peak(), whole.peak);
    else
      EXPECT_LE(decoder.Peak(), 1.0f);
    const int64_t first = decoder.FirstFrame();
    const int64_t frames = decoder.SampleCount() / 2;
    if (!c.held) {
      EXPECT_EQ(first, 0);
      EXPECT_EQ(frames, whole.count / 2);
      continue;
    }
    const int rate = whole.rate;
    const int64_t margin = static_cast<int64_t>(std::ceil(kMargin * rate)) + 1;
    const double end = std::min<double>(std::ceil(c.stop * rate) + margin, whole.count / 2);
    EXPECT_EQ(first,
              std::max<int64_t>(0, static_cast<int64_t>(std::floor(c.start * rate)) - margin));
    EXPECT_EQ(first + frames, static_cast<int64_t>(end));
    std::vector<float> part(static_cast<size_t>(frames) * 2);
    ASSERT_EQ(decoder.Read(frames * 2, part.data()), frames * 2);
    EXPECT_TRUE(std::equal(part.begin(), part.end(), whole.samples.begin() + first * 2));
  }
}

// MP3 and Vorbis decode in chunks side by side, each from a few packets before it, to the very
// samples of the decoding on one thread: at low and high bit rates (an MP3 frame draws on up
// to 511 bytes of the frames before it), in rounds of chunks that carry packets from one to the
// next; a damaged file is decoded on one thread, as its damage needs.
TEST_F(AudioDecoderTest, SeveralThreadsDecodeTheSamplesOfOne) {
  const QString noise = MakeNoiseWav(Path("noise.wav"), 22050, 1, 31.0);
  const struct {
    const char* name;
    QStringList options;
  } cases[] = {
      {"low.mp3", {"-b:a", "24k"}}, {"high.mp3", {"-b:a", "160k"}}, {"vbr.mp3", {"-q:a", "9"}},
      {"low.ogg", {"-q:a", "0"}},   {"high.ogg", {"-q:a", "9"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QStringList args = {"-v", "error", "-y", "-i", noise};
    ASSERT_TRUE(test_audio::RunTool("ffmpeg", args + c.options + QStringList{Path(c.name)}));
    QFile file(Path(c.name));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray damaged = file.readAll();
    for (int i = 0; i < 512; ++i)
      damaged[damaged.size() * 2 / 3 + i] = static_cast<char>((i * 7919 + 13) % 251);
    for (const QString& path : {Path(c.name), MakeFile(Path(QString("bad_") + c.name), damaged)}) {
      const Decoded one = DecodeFile(path);
      ASSERT_EQ(one.error, QAudioDecoder::NoError);
      EXPECT_EQ(one.damage.empty(), !path.contains("bad_"));
      for (int threads : {2, 5}) {
        SCOPED_TRACE(threads);
        AudioDecoder decoder(path.toStdString());
        decoder.SetThreads(threads);
        ASSERT_EQ(decoder.Open(), QAudioDecoder::NoError);
        ASSERT_EQ(decoder.SampleCount(), one.count);
        EXPECT_TRUE(std::equal(one.samples.begin(), one.samples.end(), decoder.Samples()));
        EXPECT_EQ(decoder.Peak(), one.peak);
        EXPECT_EQ(decoder.damage().size(), one.damage.size());
        EXPECT_EQ(decoder.cut_short(), one.cut_short);
      }
    }
  }
}

// Headers that overstate the audio: the room reserved for a region is held to what the file's
// bytes could give, and a WAV format chunk cut by the end of the probed bytes is not read past it.
TEST_F(AudioDecoderTest, AnOverstatedLengthNeitherAsksForItsRoomNorHidesTheCut) {
  const QString wav = MakeNoiseWav(Path("noise.wav"), 44100, 2, 3.0);
  const QString flac = Path("noise.flac");
  ASSERT_TRUE(test_audio::RunTool("ffmpeg", {"-v", "error", "-y", "-i", wav, flac}));
  QFile file(flac);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QByteArray bytes = file.readAll();
  ASSERT_TRUE(bytes.startsWith("fLaC"));
  // The stream information's 36-bit frame count, at its largest: eighteen days at 44.1 kHz.
  bytes[21] = static_cast<char>(bytes[21] | 0x0F);
  bytes.replace(22, 4, QByteArray(4, '\xff'));
  const QString overstated = MakeFile(Path("overstated.flac"), bytes);
  const Decoded whole = DecodeFile(wav);
  for (const double start : {1.0, 1000000.0}) {
    SCOPED_TRACE(start);
    AudioDecoder decoder(overstated.toStdString());
    decoder.RequestRegion(start, start > 10.0 ? start + 3600.0 : HUGE_VAL, 0.01);
    ASSERT_EQ(decoder.Open(), QAudioDecoder::NoError);
    // Held from before its start to the end of the audio; past the end, the whole audio.
    const int64_t margin = static_cast<int64_t>(std::ceil(0.01 * 44100)) + 1;
    EXPECT_EQ(decoder.FirstFrame(), start > 10.0 ? 0 : 44100 - margin);
    EXPECT_EQ(decoder.FirstFrame() * 2 + decoder.SampleCount(), whole.count);
    EXPECT_EQ(decoder.FileFrames() * 2, whole.count);
    EXPECT_TRUE(decoder.cut_short());
  }

  // A chunk of 4058 bytes puts the format chunk's byte rate at bytes 4094 to 4097, across the
  // end of the bytes that the check of the data chunk's size reads.
  WavBytes across;
  across.Header();
  across.Chunk("JUNK", std::string(4058, '\0'));
  across.Format(1, 8000);
  across.Data(std::vector<short>(8000, 1000), 8000 * 2 * 3);  // states 3 s, holds 1 s
  const QString across_wav = MakeFile(
      Path("across.wav"), QByteArray(across.bytes.data(), static_cast<int>(across.bytes.size())));
  const Decoded d = DecodeFile(across_wav);
  ASSERT_EQ(d.error, QAudioDecoder::NoError);
  EXPECT_EQ(d.count, 2 * 8000);
}

}  // namespace
