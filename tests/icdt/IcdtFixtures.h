#pragma once

// Data files built byte by byte from the file's own layout (a big-endian version number, then
// records of uint16 number, int32 byte count and payload; or the older stream of scaled
// integers), without the program's reader or writer. Shared by the tests and the fuzzers'
// seed corpus.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace icdt_fixtures {

using Bytes = std::vector<uint8_t>;

// Big-endian byte builder.
class Builder {
 public:
  Builder& U8(uint8_t v) {
    bytes_.push_back(v);
    return *this;
  }
  Builder& I16(int16_t v) { return Be(static_cast<uint16_t>(v), 2); }
  Builder& U16(uint16_t v) { return Be(v, 2); }
  Builder& I32(int32_t v) { return Be(static_cast<uint32_t>(v), 4); }
  Builder& I64(int64_t v) { return Be(static_cast<uint64_t>(v), 8); }
  Builder& F32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return Be(bits, 4);
  }
  Builder& F64(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    return Be(bits, 8);
  }
  Builder& Raw(const std::string& s) {
    bytes_.insert(bytes_.end(), s.begin(), s.end());
    return *this;
  }
  Builder& Raw(const Bytes& b) {
    bytes_.insert(bytes_.end(), b.begin(), b.end());
    return *this;
  }
  const Bytes& bytes() const { return bytes_; }

 private:
  Builder& Be(uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i)
      bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  Bytes bytes_;
};

// One record: number, byte count, payload.
struct Record {
  uint16_t number;
  Bytes payload;
};

inline Bytes Encode(const Record& r) {
  Builder b;
  b.U16(r.number).I32(static_cast<int32_t>(r.payload.size())).Raw(r.payload);
  return b.bytes();
}

inline Record Str(uint16_t n, const std::string& s) {
  return {n, Bytes(s.begin(), s.end())};
}
inline Record I32(uint16_t n, int32_t v) {
  return {n, Builder().I32(v).bytes()};
}
inline Record I64(uint16_t n, int64_t v) {
  return {n, Builder().I64(v).bytes()};
}
inline Record F64(uint16_t n, double v) {
  return {n, Builder().F64(v).bytes()};
}
inline Record Bool(uint16_t n, bool v) {
  return {n, {static_cast<uint8_t>(v ? 1 : 0)}};
}
inline Record ListI16(uint16_t n, std::initializer_list<int> v) {
  Builder b;
  for (int x : v)
    b.I16(static_cast<int16_t>(x));
  return {n, b.bytes()};
}
inline Record ListI32(uint16_t n, std::initializer_list<int> v) {
  Builder b;
  for (int x : v)
    b.I32(x);
  return {n, b.bytes()};
}
inline Record ListF32(uint16_t n, std::initializer_list<float> v) {
  Builder b;
  for (float x : v)
    b.F32(x);
  return {n, b.bytes()};
}
inline Record ListF64(uint16_t n, std::initializer_list<double> v) {
  Builder b;
  for (double x : v)
    b.F64(x);
  return {n, b.bytes()};
}
inline Record ListU8(uint16_t n, std::initializer_list<int> v) {
  Bytes b;
  for (int x : v)
    b.push_back(static_cast<uint8_t>(x));
  return {n, b};
}

// The small job of the fixtures, in the file's units.
namespace small_job {
constexpr int kRate = 22050;
constexpr int kFrames = 6;
const std::vector<int> kLeft = {0, 100, -200, 32767, -32768, 5};
const std::vector<int> kRight = {1, -1, 2, -2, 3, -3};
// Spectrogram: 1 bin per semitone (88 bins), 0 .. 0.5 s in 0.25 s steps: 2 frames.
constexpr int kBins = 88;
constexpr int kSpectrogramFrames = 2;
inline uint8_t Level(int bin, int frame) {
  return static_cast<uint8_t>((bin * 7 + frame * 131) % 256);
}
}  // namespace small_job

inline Bytes SmallJobLevels() {
  Bytes levels;
  for (int f = 0; f < small_job::kBins; ++f)
    for (int t = 0; t < small_job::kSpectrogramFrames; ++t)
      levels.push_back(small_job::Level(f, t));
  return levels;
}

// Every field of the small job in declaration order (the writing order).
inline std::vector<Record> SmallJobRecords() {
  Builder samples;
  for (int v : small_job::kLeft)
    samples.I16(static_cast<int16_t>(v));
  for (int v : small_job::kRight)
    samples.I16(static_cast<int16_t>(v));
  return {
      I32(1, 7),
      Str(37, "4.1.2"),
      Str(38, "4.1.4"),
      Str(2, "/music/Song \xc3\xa9.wav"),
      Str(3, "Song \xc3\xa9"),
      F64(4, 0.0),
      F64(5, 0.25),
      I32(6, small_job::kRate),
      I32(7, 2),
      I32(8, small_job::kFrames),
      {9, samples.bytes()},
      Bool(39, true),
      I32(10, small_job::kSpectrogramFrames),
      F64(11, 0.0),
      F64(12, 0.5),
      F64(13, 0.25),
      F64(14, 1.0),
      F64(15, 0.5),
      F64(16, 2.5),
      {17, SmallJobLevels()},
      F64(18, 97.0),
      F64(19, 98.0),
      F64(20, 1.25),
      F64(21, 2.0),
      F64(22, 1.5),
      ListF64(23, {0.0, 0.1, 0.2}),
      // Two notes in map order (start, then key), then one candidate.
      ListI16(24, {39, 43, 40}),
      ListF64(25, {0.1, 0.1, 0.2}),
      ListF64(26, {0.3, 0.2, 0.25}),
      ListF32(27, {0.75f, 0.5f, 0.25f}),
      ListU8(28, {80, 127, 30}),
      ListU8(29, {0, 0, 1}),
      ListI32(30, {1, 2, 3, 1}),
      ListF32(31, {0.0f, 0.125f, 0.25f, 0.375f}),
      ListI32(32, {3, 0, 0, 0}),
      ListI32(33, {4, 0, 0, 0}),
      ListI32(34, {120, 0, 0, 0}),
      ListI32(35, {-2, 1000, 1000, 1000}),
      I32(36, 3),
      I64(40, 0),
      Str(41, ""),
  };
}

inline Bytes File(int32_t version, const std::vector<Record>& records) {
  Builder b;
  b.I32(version);
  for (const Record& r : records)
    b.Raw(Encode(r));
  return b.bytes();
}

inline Bytes SmallJobFile() {
  return File(7, SmallJobRecords());
}

// Offsets where each record of SmallJobFile starts, and the file size at the end.
inline std::vector<size_t> SmallJobRecordOffsets() {
  std::vector<size_t> offsets;
  size_t pos = 4;
  for (const Record& r : SmallJobRecords()) {
    offsets.push_back(pos);
    pos += 6 + r.payload.size();
  }
  offsets.push_back(pos);
  return offsets;
}

// The same job with the records shuffled, the title split over two records, a scalar and a list
// written twice (the later one wins) and two records the job does not declare.
inline Bytes SmallJobShuffledFile() {
  std::vector<Record> all = SmallJobRecords();
  auto find = [&all](uint16_t n) {
    for (const Record& r : all)
      if (r.number == n)
        return r;
    return Record{0, {}};
  };
  std::vector<Record> out = {
      {0, {1, 2, 3}}, find(36),       ListI16(24, {1, 2}),
      I32(6, 44100),  Str(3, "Song"), {99, Builder().I64(-1).bytes()},
  };
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    if (it->number == 3) {
      out.push_back(Str(3, " \xc3\xa9"));
    } else if (it->number != 36) {
      out.push_back(*it);
    }
  }
  return File(7, out);
}

// The older stream form of a small job, versions 3 to 5. Notes carry a score from version 4
// and a velocity in version 5; candidates always carry a score.
struct StreamJob {
  int version = 5;
  std::string title = std::string("Old\0tail", 8);
  int start_ms = 0;
  int stop_ms = 1000;  // the samples and a second of slack
  int rate = 22050;
  int channels = 1;
  std::vector<int> samples = {10, -20, 30, -40, 50};
  bool with_spectrogram = true;
  std::vector<int> edit_ms = {100, 500};
  int velocity_scale_micro = 1500000;  // 1.5
  std::string filename = "/music/old.wav";
};

inline Bytes StreamFile(const StreamJob& j) {
  Builder b;
  b.I32(j.version).I32(static_cast<int32_t>(j.title.size())).Raw(j.title);
  b.I32(j.start_ms).I32(j.stop_ms).I32(j.rate).I32(j.channels);
  b.I32(static_cast<int32_t>(j.samples.size() / j.channels));
  for (int s : j.samples)
    b.I16(static_cast<int16_t>(s));
  if (j.with_spectrogram) {
    // 1 bin per semitone, 0 .. 1 s in 0.5 s steps: 88 bins, 2 frames.
    b.I32(1).I32(88).I32(2).I32(0).I32(1000).I32(500).I32(1000);
    for (int f = 0; f < 88; ++f)
      b.I32(f);
    b.I64(1000000).I64(3000000);  // minimum 1.0, maximum 3.0
    for (int f = 0; f < 88; ++f)
      b.U8(f == 0 ? 200 : 0).U8(255);
    b.I32(97000).I32(98000).I64(2000000).I64(2500000);
  } else {
    b.I32(0);
  }
  b.I32(static_cast<int32_t>(j.edit_ms.size()));
  for (int t : j.edit_ms)
    b.I32(t);
  if (j.version == 5)
    b.I32(j.velocity_scale_micro);
  // Notes: key, start, end [, score x 100] [, velocity].
  b.I32(2);
  b.I32(39).I32(100).I32(400);
  if (j.version >= 4)
    b.I32(75);
  if (j.version == 5)
    b.I32(90);
  b.I32(44).I32(500).I32(900);
  if (j.version >= 4)
    b.I32(60);
  if (j.version == 5)
    b.I32(300);  // clamped to 127
  // One candidate: key, start, end, score [, velocity].
  b.I32(1).I32(41).I32(100).I32(200).I32(25);
  if (j.version == 5)
    b.I32(40);
  // Beats per bar, then one beat: number, time.
  b.I32(3).I32(1).I32(1).I32(500);
  // Pairs (skipped), then the file name from version 4.
  b.I32(2).I32(1).I32(2).I32(3).I32(4);
  if (j.version >= 4)
    b.I32(static_cast<int32_t>(j.filename.size())).Raw(j.filename);
  return b.bytes();
}

}  // namespace icdt_fixtures
