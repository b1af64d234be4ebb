/*
 * Both public functions run the same column-by-column loop and differ only in whether a bias is
 * passed.
 */
#include "nn/nn/VectorDotMatrix.h"

#include <cstddef>

namespace {

void Accumulate(const std::vector<float>& v, const std::vector<std::vector<float>>& m,
                const std::vector<float>* bias, std::vector<float>* result) {
  // A matrix without rows has no columns either, so result stays untouched.
  const std::size_t columns = m.empty() ? 0 : m[0].size();
  for (std::size_t j = 0; j < columns; ++j) {
    float acc = bias != nullptr ? bias->at(j) : 0.0f;
    for (std::size_t i = 0; i < m.size(); ++i)
      acc = m[i].at(j) * v.at(i) + acc;
    // Written column by column, so an exception at a later column leaves the earlier entries
    // already replaced.
    result->at(j) = acc;
  }
}

}  // namespace

void VectorDotMatrix(const std::vector<float>& v, const std::vector<std::vector<float>>& m,
                     std::vector<float>* result) {
  Accumulate(v, m, nullptr, result);
}

void VectorDotMatrixPlusBias(const std::vector<float>& v, const std::vector<std::vector<float>>& m,
                             const std::vector<float>& bias, std::vector<float>* result) {
  Accumulate(v, m, &bias, result);
}
