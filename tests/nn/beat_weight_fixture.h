/*
 * Builds weight files for the beat-network tests: RandomBeatSets makes tensors in the expected
 * layout, EncodeWeightFile turns them into bytes, and WriteBytes puts those on disk.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstring>
#include <random>

#include "nn/BeatNetWeights.h"
#include "nn/WeightFile.h"

// Weight-file bytes written straight from the format's rules (not by any code under test).
inline QByteArray EncodeWeightFile(const std::vector<WeightTensor>& tensors) {
  QByteArray out("IVCNNWTS");
  // Appends the lowest byte first, so 1 becomes 01 00 00 00 on any machine.
  auto u32 = [&out](uint32_t v) {
    for (int i = 0; i < 4; ++i)
      out.append(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  u32(1);
  u32(static_cast<uint32_t>(tensors.size()));
  for (const WeightTensor& t : tensors) {
    u32(static_cast<uint32_t>(t.name.size()));
    out.append(t.name.data(), static_cast<int>(t.name.size()));
    u32(static_cast<uint32_t>(t.shape.size()));
    for (int extent : t.shape)
      u32(static_cast<uint32_t>(extent));
    for (float v : t.values) {
      uint32_t bits;
      // Copies the bit pattern of the float, so its value is stored without rounding.
      std::memcpy(&bits, &v, 4);
      u32(bits);
    }
  }
  // The checksum covers every byte before it and must therefore be computed last.
  u32(WeightFile::Crc32(out.constData(), static_cast<size_t>(out.size())));
  return out;
}

// Eight random sets in the beat-network layout; reserved vectors are zeros. Random weights
// exist for tests only.
inline std::vector<WeightTensor> RandomBeatSets(unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(-0.35f, 0.35f);
  std::vector<WeightTensor> tensors;
  for (const WeightSpec& spec : BeatNetWeights::FileLayout()) {
    WeightTensor t{spec.name, spec.shape, {}};
    size_t count = 1;
    for (int extent : spec.shape)
      count *= static_cast<size_t>(extent);
    const bool reserved =
        spec.name.size() > 9 && spec.name.substr(spec.name.size() - 9) == ".reserved";
    // Reserved tensors draw nothing from the generator, so they do not shift the random values of
    // later tensors.
    for (size_t i = 0; i < count; ++i)
      t.values.push_back(reserved ? 0.0f : dist(rng));
    tensors.push_back(std::move(t));
  }
  return tensors;
}

inline bool WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  // A short write counts as a failure too.
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}
