#pragma once

// Weight files built field by field from the layout rules, independently of the reader under
// test, for tests and benchmarks.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "nn/NetWeights.h"
#include "nn/WeightFile.h"

namespace testing_weights {

class Bytes {
 public:
  Bytes& Raw(const std::string& s) {
    data_.append(s.data(), static_cast<int>(s.size()));
    return *this;
  }
  Bytes& U32(uint32_t v) {
    for (int i = 0; i < 4; ++i)
      data_.append(static_cast<char>((v >> (8 * i)) & 0xFF));
    return *this;
  }
  Bytes& F32(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return U32(bits);
  }
  Bytes& Tensor(const std::string& name, const std::vector<uint32_t>& shape,
                const std::vector<float>& values) {
    U32(static_cast<uint32_t>(name.size())).Raw(name).U32(static_cast<uint32_t>(shape.size()));
    for (uint32_t extent : shape)
      U32(extent);
    for (float v : values)
      F32(v);
    return *this;
  }
  Bytes& Header(uint32_t count) { return Raw("IVCNNWTS").U32(1).U32(count); }
  QByteArray WithChecksum() const {
    QByteArray out = data_;
    const uint32_t crc = WeightFile::Crc32(out.constData(), static_cast<size_t>(out.size()));
    for (int i = 0; i < 4; ++i)
      out.append(static_cast<char>((crc >> (8 * i)) & 0xFF));
    return out;
  }

 private:
  QByteArray data_;
};

// Deterministic values in [-1, 1) from a 32-bit linear congruential generator.
class Lcg {
 public:
  explicit Lcg(uint32_t seed) : state_(seed) {}
  float Next() {
    state_ = state_ * 1664525u + 1013904223u;
    return static_cast<float>(state_ >> 8) / 8388608.0f - 1.0f;
  }

 private:
  uint32_t state_;
};

struct NamedValues {
  std::string name;
  std::vector<uint32_t> shape;
  std::vector<float> values;
};

// The tensors of a note-network weight file, in file order, with random values that keep
// activations in a useful range: kernels scaled by 1 / sqrt(fan-in), positive variances.
inline std::vector<NamedValues> RandomNoteNetTensors(uint32_t seed) {
  Lcg rng(seed);
  std::vector<NamedValues> out;
  for (const WeightSpec& spec : NoteNetWeightSpecs()) {
    NamedValues t{spec.name, {}, {}};
    size_t count = 1;
    for (int extent : spec.shape) {
      t.shape.push_back(static_cast<uint32_t>(extent));
      count *= static_cast<size_t>(extent);
    }
    const bool kernel = spec.shape.size() == 4;
    const bool variance = spec.name.find("running_var") != std::string::npos;
    const bool scale = spec.name.find("_weight") != std::string::npos && !kernel;
    const float fan_in = kernel ? static_cast<float>(count / spec.shape[0]) : 1.0f;
    for (size_t i = 0; i < count; ++i) {
      const float r = rng.Next();
      if (kernel)
        t.values.push_back(r * 2.0f / std::sqrt(fan_in));
      else if (variance)
        t.values.push_back(1.25f + 0.75f * r);
      else if (scale)
        t.values.push_back(1.0f + 0.5f * r);
      else
        t.values.push_back(0.2f * r);
    }
    out.push_back(std::move(t));
  }
  return out;
}

inline QByteArray Encode(const std::vector<NamedValues>& tensors) {
  Bytes b;
  b.Header(static_cast<uint32_t>(tensors.size()));
  for (const NamedValues& t : tensors)
    b.Tensor(t.name, t.shape, t.values);
  return b.WithChecksum();
}

// Loads a note-network weight file of RandomNoteNetTensors(seed) into the network's containers
// through SetNetWeights; false with *error set when the file cannot be written or loaded.
inline bool SetRandomNoteNetWeights(uint32_t seed, QString* error) {
  QTemporaryDir dir;
  if (!dir.isValid()) {
    *error = "no temporary folder";
    return false;
  }
  const QString path = dir.filePath("note_network.weights");
  const QByteArray bytes = Encode(RandomNoteNetTensors(seed));
  QFile out(path);
  if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) {
    *error = "cannot write " + path;
    return false;
  }
  out.close();
  return SetNetWeights(path, error);
}

}  // namespace testing_weights
