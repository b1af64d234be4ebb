#pragma once

#include "nn/nn/Layer.h"

// Dense layer over the column axis of a one-channel input: every row (one time step) maps to
// bias_ + weights_^T . row independently. weights_ is [input feature][output feature], bias_ is
// [output feature]; both are empty after construction and filled by the owning network.
class LinearLayer : public Layer {
 public:
  explicit LinearLayer(Squash::Nonlinearities nonlinearity);

  std::vector<int> OutputShape(const std::vector<const Tensor*>& inputs) override;
  void CalculateChannel(const std::vector<const Tensor*>& inputs, int channel,
                        Tensor* output) override;

  std::vector<std::vector<float>> weights_;
  std::vector<float> bias_;
};
