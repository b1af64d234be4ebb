/*
 * Supplies the layer tests with seeded random tensors, kernels and vectors, and with float bit
 * patterns for exact comparison. Each random helper starts its own generator from the seed, so its
 * values do not depend on which helpers ran before.
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <random>

#include "nn/nn/Conv.h"
#include "nn/nn/Tensor.h"

// Deterministic random fixtures for the layer tests.
inline Tensor RandomTensor(const std::vector<int>& shape, unsigned seed, float range = 2.0f) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(-range, range);
  Tensor t(shape);
  for (auto& channel : t.data_)
    for (auto& row : channel)
      for (float& v : row)
        v = dist(rng);
  return t;
}

// Filled in [out][in][row][column] order; changing the loop order would give other kernels for the
// same seed.
inline ConvWeights RandomKernel(int out, int in, int kh, int kw, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
  ConvWeights w(out, std::vector<std::vector<std::vector<float>>>(
                         in, std::vector<std::vector<float>>(kh, std::vector<float>(kw))));
  for (auto& a : w)
    for (auto& b : a)
      for (auto& c : b)
        for (float& v : c)
          v = dist(rng);
  return w;
}

inline std::vector<float> RandomVector(int n, unsigned seed, float lo, float hi) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(lo, hi);
  std::vector<float> v(n);
  for (float& x : v)
    x = dist(rng);
  return v;
}

// The bit patterns of values, so that comparisons also tell -0 from +0 and NaNs apart.
inline std::vector<uint32_t> FloatBits(const std::vector<float>& values) {
  std::vector<uint32_t> bits(values.size());
  // An empty vector may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!values.empty())
    std::memcpy(bits.data(), values.data(), values.size() * sizeof(float));
  return bits;
}

// The result carries no shape: 2 rows of 3 and 3 rows of 2 with the same values look equal, so
// shapes need their own comparison.
inline std::vector<uint32_t> Bits(const Tensor& t) {
  std::vector<uint32_t> bits;
  for (const auto& channel : t.data_)
    for (const auto& row : channel) {
      const std::vector<uint32_t> row_bits = FloatBits(row);
      bits.insert(bits.end(), row_bits.begin(), row_bits.end());
    }
  return bits;
}
