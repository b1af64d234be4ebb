/*
 * Runs the features tool as a separate process on WAV files made in a temporary folder and
 * compares the .npy files it writes with what the same analysis gives inside the test process.
 * Each test writes its input, waits for the tool, then loads the same file through Audio into a
 * TranscriptionJob and calculates the expected values. The tool gets two or three threads and the
 * job one, so a result that depended on the thread count would fail. Both tests end with a run
 * that has to fail.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "NpyWriter.h"
#include "analysis/AutoFocusSpectrogram.h"
#include "analysis/DownbeatDetector.h"
#include "core/Audio.h"
#include "core/RunInBackground.h"
#include "core/TranscriptionJob.h"

namespace {

// Appends the low byte first, the order RIFF files use, whatever the byte order of the host: 44100
// (0xAC44) becomes 44 AC.
void Put16(QByteArray* b, uint16_t v) {
  b->append(static_cast<char>(v & 0xff));
  b->append(static_cast<char>(v >> 8));
}
// The low half goes first, so that the four bytes together are little-endian too.
void Put32(QByteArray* b, uint32_t v) {
  Put16(b, v & 0xffff);
  Put16(b, v >> 16);
}

// A 16-bit PCM WAV file of interleaved samples, made at test time.
QByteArray Wav(int channels, uint32_t rate, const std::vector<int16_t>& samples) {
  QByteArray data;
  for (int16_t s : samples)
    Put16(&data, static_cast<uint16_t>(s));
  QByteArray b("RIFF");
  // The RIFF size counts what follows this field: "WAVE" (4), the fmt header and body (8 + 16),
  // the data header (8) and the samples. One second of 44.1 kHz stereo has 176400 bytes of
  // samples, so the field holds 176436.
  Put32(&b, 4 + 8 + 16 + 8 + data.size());
  b.append("WAVE");
  b.append("fmt ");
  Put32(&b, 16);
  Put16(&b, 1);
  Put16(&b, channels);
  Put32(&b, rate);
  // Bytes per second, with two bytes per sample: 44100 * 2 * 2 = 176400 for stereo. The next field
  // is the size of one frame over all channels.
  Put32(&b, rate * channels * 2);
  Put16(&b, channels * 2);
  Put16(&b, 16);
  b.append("data");
  Put32(&b, data.size());
  b.append(data);
  return b;
}

// Reads back an .npy file: its header text and its data bytes.
void ReadNpy(const QString& path, QByteArray* header, QByteArray* data) {
  QFile f(path);
  // A failed ASSERT leaves only this helper. The caller goes on with its arrays unchanged, and its
  // own check of the data size then stops it.
  ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << qPrintable(path);
  const QByteArray all = f.readAll();
  ASSERT_GE(all.size(), 10);
  // The length is given because the last version byte is zero and would otherwise end the string
  // early. Version 1.0 keeps the header length in two bytes at offset 8.
  ASSERT_EQ(all.left(8), QByteArray("\x93NUMPY\x01\x00", 8));
  const int length = qFromLittleEndian<quint16>(all.constData() + 8);
  // The format pads the header so that the data starts at a multiple of 64 bytes.
  EXPECT_EQ((10 + length) % 64, 0);
  *header = all.mid(10, length);
  *data = all.mid(10 + length);
}

TEST(FeaturesTool, WritesTheSpectrogramOfANoteFindingJob) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  std::vector<int16_t> samples(44100 * 2);  // 1 s of stereo 44.1 kHz: a chord
  for (size_t i = 0; i < samples.size() / 2; ++i) {
    const double t = i / 44100.0;
    // Left and right carry different notes, and the amplitude of 8000 stays well inside the 16-bit
    // range.
    samples[2 * i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 261.63 * t));
    samples[2 * i + 1] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 392.0 * t));
  }
  const QByteArray wav = Wav(2, 44100, samples);
  const QString input = dir.filePath("chord.wav");
  {
    // The block closes the file, so that all bytes are written before the tool opens it.
    QFile f(input);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(wav);
  }
  QProcess tool;
  tool.start(IVC_FEATURES_TOOL, {"--threads", "3", input, dir.filePath("chord")});
  ASSERT_TRUE(tool.waitForFinished(60000));
  ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();

  // The same file through the program's audio input and analysis.
  TranscriptionJob job;
  job.input_filename_ = input;
  job.thread_count_ = 1;
  {
    Audio audio(&job);
    RunInBackground(&audio);
  }
  ASSERT_TRUE(job.audio_loaded_);
  EXPECT_EQ(job.sample_rate_, 22050.0);
  Messages messages;
  AutoFocusSpectrogram(messages).Calculate(&job);
  const Spectrogram& s = job.spectrogram_;
  ASSERT_EQ(s.frequency_count_, 352);
  ASSERT_EQ(s.time_count_, 100);

  QByteArray header, data;
  ReadNpy(dir.filePath("chord.spectrogram.npy"), &header, &data);
  EXPECT_TRUE(header.startsWith("{'descr': '<f4', 'fortran_order': False, 'shape': (352, 100), }"))
      << header.toStdString();
  ASSERT_EQ(data.size(), 352 * 100 * 4);
  // One row per frequency, each of 100 four-byte floats, hence the step of 400 bytes. The
  // comparison is bit for bit, without a tolerance.
  for (int b = 0; b < 352; ++b)
    ASSERT_EQ(std::memcmp(data.constData() + b * 400, s.amplitudes_[b].data(), 400), 0) << b;

  ReadNpy(dir.filePath("chord.frequencies.npy"), &header, &data);
  EXPECT_TRUE(header.startsWith("{'descr': '<f8', 'fortran_order': False, 'shape': (352,), }"));
  ASSERT_EQ(data.size(), 352 * 8);
  EXPECT_EQ(std::memcmp(data.constData(), s.frequencies_.data(), data.size()), 0);
  ReadNpy(dir.filePath("chord.times.npy"), &header, &data);
  ASSERT_EQ(data.size(), 100 * 8);
  EXPECT_EQ(std::memcmp(data.constData(), s.times_.data(), data.size()), 0);

  // A file it cannot read: a message and a failure code, no output.
  QProcess bad;
  bad.start(IVC_FEATURES_TOOL, {dir.filePath("missing.wav"), dir.filePath("missing")});
  ASSERT_TRUE(bad.waitForFinished(60000));
  EXPECT_NE(bad.exitCode(), 0);
  EXPECT_FALSE(bad.readAllStandardError().isEmpty());
  EXPECT_FALSE(QFile::exists(dir.filePath("missing.spectrogram.npy")));
}

TEST(FeaturesTool, WritesTheBeatFeaturesOfAJob) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // 1.2 s of mono 48 kHz, a 24 kHz job after audio input: the resampled path.
  std::vector<int16_t> samples(57600);
  for (size_t i = 0; i < samples.size(); ++i) {
    const double t = i / 48000.0;
    // Time since the last pulse: it restarts every 0.3 s, and the tone has decayed to about 9%
    // (exp(-2.4)) by then.
    const double since = std::fmod(t, 0.3);
    samples[i] = static_cast<int16_t>(9000 * std::exp(-8 * since) * std::sin(2 * M_PI * 440 * t));
  }
  const QString input = dir.filePath("pulse.wav");
  {
    QFile f(input);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(Wav(1, 48000, samples));
  }
  QProcess tool;
  tool.start(IVC_FEATURES_TOOL,
             {"--mode", "beats-features", "--threads", "2", input, dir.filePath("pulse")});
  ASSERT_TRUE(tool.waitForFinished(60000));
  ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();

  TranscriptionJob job;
  job.input_filename_ = input;
  job.thread_count_ = 1;
  {
    Audio audio(&job);
    RunInBackground(&audio);
  }
  ASSERT_TRUE(job.audio_loaded_);
  EXPECT_EQ(job.sample_rate_, 24000.0);
  const Tensor features = DownbeatDetector().CalculateFeatures(job);
  const int frames = features.shape_[1];
  // 1.2 s in steps of 10 ms.
  EXPECT_EQ(frames, 120);

  QByteArray header, data;
  ReadNpy(dir.filePath("pulse.beat_features.npy"), &header, &data);
  EXPECT_TRUE(
      header.startsWith(QString("{'descr': '<f4', 'fortran_order': False, 'shape': (%1, 314), }")
                            .arg(frames)
                            .toUtf8()))
      << header.toStdString();
  ASSERT_EQ(data.size(), frames * 314 * 4);
  for (int t = 0; t < frames; ++t)
    ASSERT_EQ(std::memcmp(data.constData() + t * 314 * 4, features.data_[0][t].data(), 314 * 4), 0)
        << t;
  ReadNpy(dir.filePath("pulse.beat_times.npy"), &header, &data);
  ASSERT_EQ(data.size(), frames * 8);
  double last = 0;
  // Copied out because the bytes of the array need not be aligned for a double. The last of 120
  // frames lies at 119 * 0.01 = 1.19 s.
  std::memcpy(&last, data.constData() + (frames - 1) * 8, 8);
  EXPECT_DOUBLE_EQ(last, (frames - 1) * 0.01);

  QProcess bad;
  // The input exists this time, and the exit code has to be exactly 2, not just any failure.
  bad.start(IVC_FEATURES_TOOL, {"--mode", "beats", input, dir.filePath("bad")});
  ASSERT_TRUE(bad.waitForFinished(60000));
  EXPECT_EQ(bad.exitCode(), 2);
}

}  // namespace
