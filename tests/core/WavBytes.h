#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Little-endian RIFF/WAVE bytes for the reader tests, built field by field so that each test can
// damage exactly one of them.
struct WavBytes {
  std::vector<char> bytes;

  void Id(const char* id) { bytes.insert(bytes.end(), id, id + 4); }
  void U16(uint16_t v) {
    bytes.push_back(char(v & 0xff));
    bytes.push_back(char(v >> 8));
  }
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i)
      bytes.push_back(char((v >> (8 * i)) & 0xff));
  }
  void Header() {
    Id("RIFF");
    U32(0);
    Id("WAVE");
  }
  void Format(int channels, int rate, int bits = 16, int format = 1, uint32_t size = 16) {
    Id("fmt ");
    U32(size);
    U16(uint16_t(format));
    U16(uint16_t(channels));
    U32(uint32_t(rate));
    U32(uint32_t(rate * channels * bits / 8));
    U16(uint16_t(channels * bits / 8));
    U16(uint16_t(bits));
    for (uint32_t i = 16; i < size; ++i)
      bytes.push_back(0);
  }
  void Chunk(const char* id, const std::string& body) {
    Id(id);
    U32(uint32_t(body.size()));
    bytes.insert(bytes.end(), body.begin(), body.end());
    if (body.size() % 2)
      bytes.push_back(0);
  }
  // Interleaved samples in a data chunk; `declared` overrides the chunk size when not -1.
  void Data(const std::vector<short>& interleaved, int64_t declared = -1) {
    Id("data");
    U32(declared >= 0 ? uint32_t(declared) : uint32_t(interleaved.size() * 2));
    for (short s : interleaved)
      U16(uint16_t(s));
  }
  // A whole mono file.
  static std::vector<char> Mono(const std::vector<short>& samples, int rate) {
    WavBytes w;
    w.Header();
    w.Format(1, rate);
    w.Data(samples);
    return w.bytes;
  }
};
