#pragma once

#include <QString>
#include <vector>

// A job's audio as the program's audio input makes it from a decoded file: the channels scaled
// to the 16-bit range (by 32767, or to a peak of 32767 when the file exceeds full scale), rates
// above 22050 Hz reduced by the integer factor round(rate / 22050) (each output sample the mean
// of the first two samples of its group), and the mono mix of the channels.
struct JobAudio {
  std::vector<std::vector<float>> channels;  // 16-bit range
  std::vector<float> mono;                   // mean of the channels, sample by sample
  double sample_rate = 0.0;                  // Hz, after any rate reduction
};

// From interleaved float samples in -1..1 (`channels` of them per frame) at `rate` Hz
// (0: unknown, taken as 22050).
JobAudio ConvertDecoded(const std::vector<float>& interleaved, int channels, int rate);

// Decodes a file with the platform decoder and converts it; false and *error on failure.
bool DecodeFile(const QString& path, JobAudio* audio, QString* error);
