/*
 * Normalises one channel per call using that channel's own mean and variance, reading the shared
 * weights and writing only that channel of the output.
 */
#include "nn/nn/LayerNorm.h"

#include <cmath>

#include "core/Check.h"

LayerNorm::LayerNorm(const std::vector<float>& weight, const std::vector<float>& bias,
                     float epsilon)
    : Layer(Squash::Nonlinearities::None), weight_(weight), bias_(bias), epsilon_(epsilon) {}

void LayerNorm::CalculateChannel(const std::vector<const Tensor*>& inputs, int channel,
                                 Tensor* output) {
  IVC_CHECK(inputs.size() == 1);
  float mean = 0.0f;
  const float variance = inputs[0]->ChannelVariance(channel, &mean);
  // at() throws if the channel has no weight or bias.
  const float w = weight_.at(channel);
  const float b = bias_.at(channel);
  // A positive epsilon_ keeps the divisor nonzero when the variance is 0.
  const float sum = variance + epsilon_;
  const float k = static_cast<float>(w / std::sqrt(static_cast<double>(sum)));

  const auto& in = inputs[0]->data_[channel];
  auto& out = output->data_[channel];
  for (size_t r = 0; r < out.size(); ++r) {
    const float* x = in[r].data();
    float* y = out[r].data();
    const size_t columns = out[r].size();
    for (size_t c = 0; c < columns; ++c)
      y[c] = (x[c] - mean) * k + b;
  }
}
