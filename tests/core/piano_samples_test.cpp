/*
 * Tests the reading of piano key samples. WavReader parses 16-bit WAV bytes into one vector per
 * channel; PianoKeyLoader finds a key's file by prefix and number, loads it once and returns its
 * samples at a requested rate. Input is assembled in memory with WavBytes, whole or damaged on
 * purpose, and written to a temporary folder for the loader tests. Bytes that cannot be parsed
 * must leave nothing loaded, so that the loader can treat such a file as absent and try again
 * later.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "PianoKeyLoader.h"
#include "WavBytes.h"
#include "WavReader.h"

namespace {

// Builds n interleaved frames. Values start at -30000, rise by 7 and stay within a short. Early
// stereo frames hold 14i - 30000 and 14i - 29993, so swapped channels or a shift by one sample
// would show.
std::vector<short> Ramp(int n, int channels) {
  std::vector<short> v(size_t(n) * channels);
  for (size_t i = 0; i < v.size(); ++i)
    v[i] = short(int(i * 7 % 60000) - 30000);
  return v;
}

// ASSERT_TRUE returns from this helper only, so the calling test goes on after a failed open. The
// file is closed on return, which hands over the bytes before a loader reads them.
void WriteFile(const QString& path, const std::vector<char>& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes.data(), qint64(bytes.size()));
}

TEST(WavReaderTest, ReadsMonoStereoAndSkipsOtherChunks) {
  const std::vector<short> stereo = Ramp(1000, 2);
  WavBytes plain;
  plain.Header();
  plain.Format(2, 22050);
  plain.Data(stereo);
  WavReader a;
  ASSERT_TRUE(a.Parse(plain.bytes));
  EXPECT_TRUE(a.loaded_);
  EXPECT_EQ(a.channel_count_, 2);
  EXPECT_EQ(a.sample_rate_, 22050);
  EXPECT_EQ(a.sample_count_, 1000);
  ASSERT_EQ(a.channels_.size(), 2u);
  ASSERT_EQ(a.channels_[1].size(), 1000u);
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(a.channels_[0][i], stereo[2 * i]);
    ASSERT_EQ(a.channels_[1][i], stereo[2 * i + 1]);
  }

  // A LIST chunk (odd-sized, so padded) and a longer format chunk change nothing.
  WavBytes with_list;
  with_list.Header();
  with_list.Format(2, 22050, 16, 1, 18);
  with_list.Chunk("LIST", "INFOISFT\x05\0\0\0abcde");
  with_list.Data(stereo);
  WavReader b;
  ASSERT_TRUE(b.Parse(with_list.bytes));
  EXPECT_EQ(b.channels_, a.channels_);

  WavReader mono;
  ASSERT_TRUE(mono.Parse(WavBytes::Mono(Ramp(300, 1), 44100)));
  EXPECT_EQ(mono.channel_count_, 1);
  EXPECT_EQ(mono.channels_[0], Ramp(300, 1));

  // A data chunk without samples is still a valid file: it loads with a count of 0, unlike the
  // failures tested further down.
  WavReader empty;
  ASSERT_TRUE(empty.Parse(WavBytes::Mono({}, 22050)));
  EXPECT_TRUE(empty.loaded_);
  EXPECT_EQ(empty.sample_count_, 0);
}

TEST(WavReaderTest, DataSizePastTheEndIsCutToTheBytesThere) {
  WavBytes w;
  w.Header();
  w.Format(1, 22050);
  // The chunk claims 1000000 bytes but 200 follow, which make 100 mono frames of two bytes.
  w.Data(Ramp(100, 1), 1000000);
  WavReader r;
  ASSERT_TRUE(r.Parse(w.bytes));
  EXPECT_EQ(r.sample_count_, 100);

  w.bytes.pop_back();  // half a frame at the end is dropped
  // The 199 bytes left hold 99 whole frames. The same reader parses again, so the new count has to
  // replace the earlier 100.
  ASSERT_TRUE(r.Parse(w.bytes));
  EXPECT_EQ(r.sample_count_, 99);
}

TEST(WavReaderTest, DamagedFilesAreNotLoaded) {
  const std::vector<short> samples = Ramp(50, 1);
  struct Case {
    const char* name;
    std::function<void(WavBytes*)> build;
  };
  // The lambdas hold samples by reference, so it must be declared before this table and outlive
  // it.
  const std::vector<Case> cases = {
      {"empty", [](WavBytes*) {}},
      {"not RIFF",
       [&](WavBytes* w) {
         w->Id("RIFX");
         w->U32(0);
         w->Id("WAVE");
         w->Format(1, 22050);
         w->Data(samples);
       }},
      {"not WAVE",
       [&](WavBytes* w) {
         w->Id("RIFF");
         w->U32(0);
         w->Id("AVI ");
         w->Format(1, 22050);
         w->Data(samples);
       }},
      {"header cut short",
       [&](WavBytes* w) {
         w->Header();
         w->Id("fmt ");
         // Announces 16 bytes of format, of which only two follow.
         w->U32(16);
         w->U16(1);
       }},
      {"format chunk of 14 bytes",
       [&](WavBytes* w) {
         w->Header();
         w->Id("fmt ");
         w->U32(14);
         for (int i = 0; i < 14; ++i)
           w->bytes.push_back(1);
         w->Data(samples);
       }},
      {"8-bit", [&](WavBytes* w) { w->Header(), w->Format(1, 22050, 8), w->Data(samples); }},
      {"24-bit", [&](WavBytes* w) { w->Header(), w->Format(1, 22050, 24), w->Data(samples); }},
      {"0 bits", [&](WavBytes* w) { w->Header(), w->Format(1, 22050, 0), w->Data(samples); }},
      {"float format",
       [&](WavBytes* w) { w->Header(), w->Format(1, 22050, 16, 3), w->Data(samples); }},
      {"no channels", [&](WavBytes* w) { w->Header(), w->Format(0, 22050), w->Data(samples); }},
      {"no data chunk",
       [&](WavBytes* w) { w->Header(), w->Format(1, 22050), w->Chunk("LIST", "abcd"); }},
      {"data before format",
       [&](WavBytes* w) { w->Header(), w->Data(samples), w->Format(1, 22050); }},
      {"chunk size past the end",
       [&](WavBytes* w) {
         w->Header();
         w->Format(1, 22050);
         w->Id("LIST");
         // Adding 16 to this size gives 0 in 32 bits, so an end of chunk computed in that width
         // would fall back inside the file instead of past its end.
         w->U32(0xFFFFFFF0u);
         w->Data(samples);
       }},
      {"format size past the end",
       [&](WavBytes* w) {
         w->Header();
         w->Id("fmt ");
         // An odd size: rounding it up for the padding byte would wrap to 0 in 32 bits.
         w->U32(0xFFFFFFFFu);
         w->U16(1);
       }},
  };
  for (const Case& c : cases) {
    WavBytes w;
    c.build(&w);
    WavReader r;
    EXPECT_FALSE(r.Parse(w.bytes)) << c.name;
    EXPECT_FALSE(r.loaded_) << c.name;
    // A failed parse must not leave partly filled channels behind.
    EXPECT_TRUE(r.channels_.empty()) << c.name;
  }
  WavReader missing;
  EXPECT_FALSE(missing.Load("/nonexistent/piano_key_1.wav"));
}

TEST(PianoKeyLoaderTest, MissingKeyStaysSilentAndLoadsOnceItAppears) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString prefix = dir.filePath(QStringLiteral("piano_key_"));
  PianoKeyLoader loader(prefix.toStdString());
  loader.Load(5);
  EXPECT_FALSE(loader.Get(5).loaded_);
  EXPECT_TRUE(loader.Samples(5, 22050).empty());

  // A damaged file is treated as missing.
  WriteFile(prefix + "5.wav", {'R', 'I', 'F', 'F'});
  EXPECT_FALSE(loader.Get(5).loaded_);

  WriteFile(prefix + "5.wav", WavBytes::Mono(Ramp(200, 1), 22050));
  // No Load call comes between the write and this line, so Get itself has to retry a key that has
  // not loaded yet.
  EXPECT_TRUE(loader.Get(5).loaded_);
  // The requested rate equals the file's rate, so the samples must come back unchanged.
  EXPECT_EQ(loader.Samples(5, 22050), Ramp(200, 1));

  // Loaded once: a later change of the file is not read.
  WriteFile(prefix + "5.wav", WavBytes::Mono(Ramp(10, 1), 22050));
  // The file now holds 10 samples, and the count of 200 below shows that the first ones are kept.
  loader.Load(5);
  EXPECT_EQ(loader.Get(5).sample_count_, 200);

  // Keys outside the keyboard are never looked up.
  WriteFile(prefix + "88.wav", WavBytes::Mono(Ramp(10, 1), 22050));
  // A readable file exists for 88, so the number alone decides: valid keys run from 0 to 87.
  loader.Load(88);
  loader.Load(-1);
  EXPECT_FALSE(loader.Get(88).loaded_);
  EXPECT_FALSE(loader.Get(-1).loaded_);
}

// Frequency from the first and last upward zero crossings, interpolated.
double CrossingFrequency(const std::vector<short>& s, int rate) {
  // Crossing times are never negative, so -1 can stand for none seen yet.
  double first = -1, last = -1;
  int count = 0;
  for (size_t i = 1; i < s.size(); ++i) {
    if (s[i - 1] < 0 && s[i] >= 0) {
      // Takes a straight line between the two samples: from -30 to 10, the crossing lies 30/40 or
      // 0.75 of a step after the first. The condition above keeps the divisor positive.
      const double t = double(i - 1) + double(-s[i - 1]) / double(s[i] - s[i - 1]);
      if (first < 0)
        first = t;
      last = t;
      ++count;
    }
  }
  // The crossings enclose one period fewer than their number: 441 of them spanning 22050 samples
  // at rate 22050 give 440 Hz. With fewer than two there is no period to measure, and the result
  // is 0.
  return count > 1 ? (count - 1) * rate / (last - first) : 0.0;
}

TEST(PianoKeyLoaderTest, SamplesAreResampledToTheJobRateKeepingTheirPitch) {
  QTemporaryDir dir;
  const QString prefix = dir.filePath(QStringLiteral("piano_key_"));
  // One second of 440 Hz, the pitch of key 48. The phase of 0.1 starts the wave near 998 instead
  // of exactly on zero.
  std::vector<short> sine(22050);
  for (size_t i = 0; i < sine.size(); ++i)
    sine[i] = short(std::lround(10000 * std::sin(2 * M_PI * 440.0 * double(i) / 22050 + 0.1)));
  WriteFile(prefix + "48.wav", WavBytes::Mono(sine, 22050));
  PianoKeyLoader loader(prefix.toStdString());
  // One loader serves all four rates, so a result for one must not be returned for another.
  // Samples passed on without resampling would keep 22050 values and, read at 44100, measure 880
  // Hz.
  for (int rate : {22050, 44100, 48000, 16000}) {
    const std::vector<short>& out = loader.Samples(48, rate);
    EXPECT_NEAR(double(out.size()), double(rate), rate * 0.01) << rate;
    EXPECT_NEAR(CrossingFrequency(out, rate), 440.0, 0.5) << rate;
  }
}

}  // namespace
