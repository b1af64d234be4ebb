#include "WavReader.h"

#include <QFile>
#include <QString>
#include <cstdint>
#include <cstring>

namespace {

const uint16_t kFormatPcm = 1;
const uint16_t kFormatExtensible = 0xFFFE;
const size_t kFormatChunkMinSize = 16;
const size_t kExtensibleFormatSize = 40;  // with the sub-format GUID at offset 24
// Resource samples are a few seconds long; anything far bigger is not one of ours.
const qint64 kMaxFileBytes = 256LL * 1024 * 1024;

uint32_t U32(const std::vector<char>& b, size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
         uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}
uint16_t U16(const std::vector<char>& b, size_t at) {
  return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8);
}
bool IdIs(const std::vector<char>& b, size_t at, const char* id) {
  return std::memcmp(b.data() + at, id, 4) == 0;
}

}  // namespace

bool WavReader::Load(const std::string& path) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileBytes)
    return false;
  QByteArray data = file.readAll();
  return Parse(std::vector<char>(data.begin(), data.end()));
}

bool WavReader::Parse(const std::vector<char>& b) {
  *this = WavReader();
  const size_t size = b.size();
  if (size < 12 || !IdIs(b, 0, "RIFF") || !IdIs(b, 8, "WAVE"))
    return false;

  bool have_format = false;
  int channels = 0;
  uint32_t rate = 0;
  size_t pos = 12;
  while (pos + 8 <= size) {
    const uint32_t chunk_size = U32(b, pos + 4);
    const size_t body = pos + 8;
    const size_t left = size - body;
    if (IdIs(b, pos, "fmt ")) {
      if (chunk_size < kFormatChunkMinSize || chunk_size > left)
        return false;
      uint16_t format = U16(b, body);
      channels = U16(b, body + 2);
      rate = U32(b, body + 4);
      const uint16_t bits = U16(b, body + 14);
      // The extensible layout carries the real format in the first two bytes of its GUID.
      if (format == kFormatExtensible && chunk_size >= kExtensibleFormatSize)
        format = U16(b, body + 24);
      if (format != kFormatPcm || bits != 16 || channels < 1 || rate == 0 || rate > 1000000)
        return false;
      have_format = true;
    } else if (IdIs(b, pos, "data")) {
      if (!have_format)
        return false;
      // A size past the end of the file is cut to the bytes there are.
      const size_t data_size = chunk_size < left ? chunk_size : left;
      const size_t frame_bytes = 2 * size_t(channels);
      const size_t frames = data_size / frame_bytes;
      channels_.assign(channels, std::vector<short>(frames));
      for (size_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
          channels_[c][f] = short(U16(b, body + f * frame_bytes + 2 * c));
      channel_count_ = channels;
      sample_rate_ = int(rate);
      sample_count_ = int(frames);
      loaded_ = true;
      return true;
    }
    // Chunks are padded to an even size.
    const uint64_t next = uint64_t(body) + chunk_size + (chunk_size & 1);
    if (next > size)
      break;
    pos = size_t(next);
  }
  return false;
}
