#pragma once

#include <functional>
#include <vector>

// The nonlinearities a layer applies to its whole output after its channels are computed.
namespace Squash {

enum class Nonlinearities {
  None = 0,
  Relu = 1,
  Sigmoid = 2,
  Tanh = 3,
  Softmax = 4,  // along the column axis of every row; has no element function
};

inline float None(float x) {
  return x;
}
// x when x > 0, else +0 (so -0 and NaN give +0).
inline float Relu(float x) {
  return x > 0.0f ? x : 0.0f;
}
// 1 / (exp(-x) + 1) in double precision, rounded to float once.
float Sigmoid(float x);
// Single-precision hyperbolic tangent.
float Tanh(float x);

// Appends the softmax of values to result (passed empty). No maximum is subtracted: when every
// exponential underflows the row stays zeros; the sum and the division are in double precision.
void Softmax(const std::vector<float>& values, std::vector<float>* result);

// The element function of None, Relu, Sigmoid or Tanh; Softmax or any other value is a
// programming error.
std::function<float(float)> NonLinearity(Nonlinearities nonlinearity);

}  // namespace Squash
