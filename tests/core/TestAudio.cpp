/*
 * Writes audio fixtures to a path given by the caller, either by running sox or ffmpeg through
 * RunTool or by assembling the bytes in memory and handing them to MakeFile. Both routes end
 * alike, with the path on success and an empty QString on failure, so a caller can check the
 * result before decoding. Nothing is kept between calls.
 */
#include "TestAudio.h"

#include <QDataStream>
#include <QFile>
#include <QProcess>
#include <random>
#include <vector>

#include "WavBytes.h"

namespace test_audio {

bool RunTool(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process.start(program, arguments);
  if (!process.waitForStarted(10000) || !process.waitForFinished(60000))
    return false;
  return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QString MakeWav(const QString& path, int rate, int channels, int bits, double seconds) {
  // The path is appended after the split, so spaces in it stay within one argument.
  QStringList args =
      QString("-q -n -r %1 -c %2 -b %3").arg(rate).arg(channels).arg(bits).split(' ');
  args.append(path);
  const QString tones = channels > 1 ? "sine 440 sine 660" : "sine 440";
  args += QString("synth %1 %2 vol 0.5").arg(seconds).arg(tones).split(' ');
  return RunTool("sox", args) ? path : QString();
}

QString MakeNoiseWav(const QString& path, int rate, int channels, double seconds) {
  std::mt19937 rng(9);
  // Truncating before the multiplication keeps whole frames: 0.25 s at 22050 Hz gives 5512 frames,
  // so 11024 stereo samples.
  std::vector<short> data(static_cast<size_t>(rate * seconds) * channels);
  for (short& v : data)
    v = static_cast<short>(static_cast<int>(rng() % 60001) - 30000);
  WavBytes wav;
  wav.Header();
  wav.Format(channels, rate);
  wav.Data(data);
  return MakeFile(path, QByteArray(wav.bytes.data(), static_cast<int>(wav.bytes.size())));
}

QString MakeEncoded(const QString& path, int rate, int channels, double seconds) {
  QStringList args = QString("-v error -y -f lavfi -i").split(' ');
  args.append(QString("sine=frequency=440:duration=%1:sample_rate=%2").arg(seconds).arg(rate));
  args += QStringList{"-ac", QString::number(channels), path};
  return RunTool("ffmpeg", args) ? path : QString();
}

QString MakeFloatWav(const QString& path, int rate, int channels, const std::vector<float>& data) {
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  // QDataStream defaults to big-endian and double precision; without these two settings the sizes
  // would be byte-swapped and each sample would take 8 bytes.
  out.setByteOrder(QDataStream::LittleEndian);
  out.setFloatingPointPrecision(QDataStream::SinglePrecision);
  const quint32 data_size = static_cast<quint32>(data.size() * 4);
  out.writeRawData("RIFF", 4);
  // The 36 counts what follows this field before the samples: 4 for WAVE, 24 for the format chunk
  // and 8 for the data chunk's header.
  out << quint32(36 + data_size);
  out.writeRawData("WAVEfmt ", 8);
  out << quint32(16) << quint16(3) << quint16(channels) << quint32(rate)
      << quint32(rate * channels * 4) << quint16(channels * 4) << quint16(32);
  out.writeRawData("data", 4);
  out << data_size;
  for (float v : data)
    out << v;
  return MakeFile(path, bytes);
}

QString MakeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
    return QString();
  return path;
}

}  // namespace test_audio
