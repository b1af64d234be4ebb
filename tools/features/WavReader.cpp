#include "WavReader.h"

#include <QFile>
#include <cstdint>
#include <cstring>

namespace {

uint32_t Le32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return u[0] | (u[1] << 8) | (u[2] << 16) | (static_cast<uint32_t>(u[3]) << 24);
}
uint16_t Le16(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return static_cast<uint16_t>(u[0] | (u[1] << 8));
}

constexpr double kTargetRate = 22050.0;

}  // namespace

bool ParseWav(const QByteArray& bytes, WavAudio* audio, QString* error) {
  const char* data = bytes.constData();
  const uint64_t size = static_cast<uint64_t>(bytes.size());
  if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0) {
    *error = "not a RIFF WAVE file";
    return false;
  }
  int channels = 0, bits = 0;
  uint32_t rate = 0;
  bool have_format = false;
  const char* samples = nullptr;
  uint64_t sample_bytes = 0;
  uint64_t pos = 12;
  while (pos <= size && size - pos >= 8) {
    const char* chunk = data + pos;
    const uint64_t length = Le32(chunk + 4);
    pos += 8;
    if (length > size - pos) {
      if (std::memcmp(chunk, "data", 4) != 0) {
        *error = "truncated chunk";
        return false;
      }
      sample_bytes = size - pos;  // a data chunk cut short: keep what is there
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      sample_bytes = length;
    }
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (length < 16) {
        *error = "format chunk too short";
        return false;
      }
      const uint16_t tag = Le16(chunk + 8);
      channels = Le16(chunk + 10);
      rate = Le32(chunk + 12);
      bits = Le16(chunk + 22);
      const bool extensible = tag == 0xFFFE && length >= 40 && Le16(chunk + 32) == 1;
      if ((tag != 1 && !extensible) || bits != 16) {
        *error = "only 16-bit PCM WAV files are read";
        return false;
      }
      have_format = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      samples = chunk + 8;
      break;
    }
    pos += length + (length & 1);  // chunks are padded to an even length
  }
  if (!have_format || !samples) {
    *error = "no format or data chunk";
    return false;
  }
  if (channels < 1 || channels > 2 || rate == 0) {
    *error = "only mono and stereo files with a sample rate are read";
    return false;
  }
  const uint64_t frames = sample_bytes / (2u * channels);

  // As the platform decoder: two float channels in [-1, 1), a mono file on both, then scaled to
  // the 16-bit range (16-bit input never exceeds full scale, so the factor is 32767).
  audio->channels.assign(2, std::vector<float>(frames));
  for (uint64_t i = 0; i < frames; ++i) {
    for (int c = 0; c < 2; ++c) {
      const int source = channels == 1 ? 0 : c;
      const int16_t v = static_cast<int16_t>(Le16(samples + 2 * (i * channels + source)));
      const float decoded = static_cast<float>(v) / 32768.0f;
      audio->channels[c][i] = static_cast<float>(decoded * 32767.0);
    }
  }
  audio->sample_rate = rate;
  if (audio->sample_rate > kTargetRate) {
    const int factor = static_cast<int>(audio->sample_rate / kTargetRate + 0.5);
    audio->sample_rate /= factor;
    const uint64_t kept = frames / factor;
    for (auto& x : audio->channels) {
      // Each output is the mean of the first two samples of its group; with the factor 1 the
      // last sample has no successor and stays as it is.
      for (uint64_t i = 0; i < kept; ++i)
        x[i] = factor * i + 1 < frames ? 0.5f * (x[factor * i] + x[factor * i + 1]) : x[factor * i];
      x.resize(kept);
    }
  }
  const size_t count = audio->channels[0].size();
  audio->mono.assign(count, 0.0f);
  for (size_t i = 0; i < count; ++i)
    audio->mono[i] = (audio->channels[0][i] + audio->channels[1][i]) / 2;
  return true;
}

bool ReadWav(const QString& path, WavAudio* audio, QString* error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    *error = "cannot open " + path;
    return false;
  }
  return ParseWav(file.readAll(), audio, error);
}
