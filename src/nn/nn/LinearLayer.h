#pragma once

#include "nn/nn/FrameMatrix.h"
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

  // The same values over a sequence held in a block: one output row per input row, with the
  // layer's nonlinearity (Softmax along the row too).
  FrameMatrix Apply(const FrameMatrix& input);

  std::vector<std::vector<float>> weights_;
  std::vector<float> bias_;

 private:
  // y = bias_ + weights_^T . x for one row of `inputs` values.
  void Row(const float* x, size_t inputs, float* y) const;
};
