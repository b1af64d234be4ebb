#include "nn/nn/LinearLayer.h"

#include <algorithm>

#include "core/Check.h"

LinearLayer::LinearLayer(Squash::Nonlinearities nonlinearity) : Layer(nonlinearity) {}

std::vector<int> LinearLayer::OutputShape(const std::vector<const Tensor*>& inputs) {
  IVC_CHECK(inputs.size() == 1);
  IVC_CHECK(inputs[0]->shape_[0] == 1);
  // One weight row per input feature, each as long as the bias.
  IVC_CHECK(weights_.size() == static_cast<size_t>(inputs[0]->shape_[2]));
  for (const auto& row : weights_)
    IVC_CHECK(row.size() == bias_.size());
  return {1, inputs[0]->shape_[1], static_cast<int>(bias_.size())};
}

void LinearLayer::CalculateChannel(const std::vector<const Tensor*>& inputs, int channel,
                                   Tensor* output) {
  const auto& in = inputs[0]->data_[0];
  auto& out = output->data_[0];
  for (size_t r = 0; r < out.size(); ++r)
    Row(in[r].data(), in[r].size(), out[r].data());
}

FrameMatrix LinearLayer::Apply(const FrameMatrix& input) {
  IVC_CHECK(weights_.size() == static_cast<size_t>(input.columns()));
  for (const auto& row : weights_)
    IVC_CHECK(row.size() == bias_.size());
  const int features = static_cast<int>(bias_.size());
  FrameMatrix output(input.rows(), features);
  std::vector<float> values(features), squashed;
  for (int t = 0; t < input.rows(); ++t) {
    float* y = output.Row(t);
    Row(input.Row(t), input.columns(), y);
    if (nonlinearity_ == Squash::Nonlinearities::Softmax) {
      // Row by row as SquashOutput does it.
      std::copy_n(y, features, values.begin());
      squashed.clear();
      Squash::Softmax(values, &squashed);
      std::copy(squashed.begin(), squashed.end(), y);
    } else {
      SquashValues(nonlinearity_, y, features);
    }
  }
  return output;
}

void LinearLayer::Row(const float* x, size_t inputs, float* y) const {
  const size_t features = bias_.size();
  // Each output starts from its bias and adds the inputs in ascending order; with the outputs
  // innermost the weight rows are walked contiguously.
  for (size_t j = 0; j < features; ++j)
    y[j] = bias_[j];
  for (size_t i = 0; i < inputs; ++i) {
    const float xi = x[i];
    const float* w = weights_[i].data();
    for (size_t j = 0; j < features; ++j)
      y[j] = y[j] + w[j] * xi;
  }
}
