#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One named array of trained values. shape lists the extents with the slowest axis first
// (a convolution kernel is [output channel][input channel][kernel row][kernel column]);
// values holds them row-major, the last axis varying fastest.
struct WeightTensor {
  std::string name;
  std::vector<int> shape;
  std::vector<float> values;
};

// The name and shape that a network expects of one tensor.
struct WeightSpec {
  std::string name;
  std::vector<int> shape;
};

// Reader of the binary file that carries a network family's trained values. Layout, every
// integer an unsigned 32-bit little-endian value and every value an IEEE-754 single-precision
// little-endian float:
//
//   magic        8 bytes "IVCNNWTS"
//   version      u32, kFormatVersion
//   count        u32, number of tensors (at least 1)
//   count times:
//     name       u32 length (1 to kMaxNameLength), then that many bytes of [A-Za-z0-9_.]
//     rank       u32 (1 to kMaxRank)
//     shape      rank times u32, each extent at least 1
//     values     product of the extents times f32, row-major, all finite
//   checksum     u32, CRC-32 (the zlib polynomial) of every byte before it
//
// Nothing may follow the checksum. A file is accepted or rejected whole: after a failed read
// the object holds no tensors.
class WeightFile {
 public:
  static constexpr char kMagic[] = "IVCNNWTS";  // 8 bytes, no terminator in the file
  static constexpr uint32_t kFormatVersion = 1;
  static constexpr uint32_t kMaxNameLength = 255;
  static constexpr uint32_t kMaxRank = 4;
  // Larger files are refused before anything is allocated.
  static constexpr int64_t kMaxFileBytes = int64_t{1} << 30;

  // Reads path (a file or a Qt resource such as ":/nn/x.weights") whole. On failure returns false
  // and sets error to a text that names the file and what is wrong with it.
  bool Read(const QString& path, QString* error);
  // The same for bytes already in memory; label names their origin in error texts.
  bool Parse(const QByteArray& bytes, const QString& label, QString* error);

  // True when the file holds exactly the expected tensors, in that order and with those shapes;
  // otherwise false and error names the first difference.
  bool Matches(const std::vector<WeightSpec>& expected, QString* error) const;

  const std::vector<WeightTensor>& tensors() const { return tensors_; }
  // The tensor of that name, or null.
  const WeightTensor* Find(const std::string& name) const;
  // The file or label of the last Read or Parse.
  const QString& label() const { return label_; }

  // CRC-32 as zlib computes it (reflected polynomial 0xEDB88320, initial and final value
  // 0xFFFFFFFF).
  static uint32_t Crc32(const char* data, size_t size);

 private:
  QString Fault(const QString& what) const;

  QString label_;
  std::vector<WeightTensor> tensors_;
};
