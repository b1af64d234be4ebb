#pragma once

#include <QString>
#include <QStringList>
#include <vector>

// Audio files made at test time with the command-line tools the install script provides.
namespace test_audio {

// Runs a program with an argument list (no shell); true when it exits with code 0.
bool RunTool(const QString& program, const QStringList& arguments);

// A WAV file of `seconds` of a 440 Hz sine (amplitude 0.5) made by sox. Stereo files carry
// 660 Hz on the second channel, so the two channels differ. Returns the path, or an empty text
// when sox failed.
QString MakeWav(const QString& path, int rate, int channels, int bits, double seconds);

// A 16-bit WAV file of `seconds` of noise: unlike a sine, no shift of it matches itself, so a
// sample out of place shows.
QString MakeNoiseWav(const QString& path, int rate, int channels, double seconds);

// A file in the format of the path's extension (mp3, ogg, m4a, flac, ...), encoded by ffmpeg
// from `seconds` of a 440 Hz sine at `rate`. Empty when ffmpeg failed.
QString MakeEncoded(const QString& path, int rate, int channels, double seconds);

// A 32-bit float WAV file holding exactly these interleaved samples.
QString MakeFloatWav(const QString& path, int rate, int channels, const std::vector<float>& data);

// A file holding these bytes.
QString MakeFile(const QString& path, const QByteArray& bytes);

}  // namespace test_audio
