/*
 * Implements the activation functions and the lookup that turns an enum value into a callable.
 * Softmax stays outside that lookup because each of its results depends on the sum over a whole
 * row.
 */
#include "nn/nn/Squash.h"

#include <cmath>

#include "core/Check.h"

namespace Squash {

float Sigmoid(float x) {
  return static_cast<float>(1.0 / (std::exp(-static_cast<double>(x)) + 1.0));
}

float Tanh(float x) {
  return std::tanh(x);
}

void Softmax(const std::vector<float>& values, std::vector<float>* result) {
  result->reserve(result->size() + values.size());
  // Division below starts here, so entries that were in result before the call keep their values.
  const size_t first = result->size();
  double sum = 0.0;
  for (float x : values) {
    const float e = std::exp(x);
    result->push_back(e);
    sum += static_cast<double>(e);
  }
  // Dividing by a zero sum would turn a row of zeros into NaN (0 / 0).
  if (sum != 0.0 && !std::isnan(sum)) {
    for (size_t i = first; i < result->size(); ++i)
      (*result)[i] = static_cast<float>(static_cast<double>((*result)[i]) / sum);
  }
}

std::function<float(float)> NonLinearity(Nonlinearities nonlinearity) {
  switch (nonlinearity) {
    case Nonlinearities::None:
      return None;
    case Nonlinearities::Relu:
      return Relu;
    case Nonlinearities::Sigmoid:
      return Sigmoid;
    case Nonlinearities::Tanh:
      return Tanh;
    default:
      break;
  }
  // Softmax works on whole rows; no caller may ask for its element function.
  ivc_check_failed("nonlinearity has an element function", __FILE__, __LINE__);
}

}  // namespace Squash
