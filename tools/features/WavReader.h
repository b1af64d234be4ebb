#pragma once

#include <QString>
#include <vector>

// A small reader for 16-bit PCM WAV files (mono or stereo), enough for rendered training audio.
// The samples come out as the program's audio input makes them: two channels (a mono file on
// both) scaled to the 16-bit range, rates above 22050 Hz reduced by the integer factor
// round(rate / 22050), and the mono mix of the channels.
struct WavAudio {
  std::vector<std::vector<float>> channels;  // 16-bit range
  std::vector<float> mono;                   // mean of the channels, sample by sample
  double sample_rate = 0.0;                  // Hz, after any rate reduction
};

// Reads and converts a file; on failure returns false and sets *error.
bool ReadWav(const QString& path, WavAudio* audio, QString* error);

// The same on the bytes of a file (exposed for tests of damaged input).
bool ParseWav(const QByteArray& bytes, WavAudio* audio, QString* error);
