#pragma once

#include "nn/nn/Layer.h"

// Per-channel normalisation with the statistics of the input itself (its channel's mean and
// population variance), then a per-channel scale and shift:
// v -> (v - mean) * (weight / sqrt(variance + epsilon)) + bias. No nonlinearity.
class LayerNorm : public Layer {
 public:
  LayerNorm(const std::vector<float>& weight, const std::vector<float>& bias, float epsilon);

  void CalculateChannel(const std::vector<const Tensor*>& inputs, int channel,
                        Tensor* output) override;

  std::vector<float> weight_;
  std::vector<float> bias_;
  float epsilon_;
};
