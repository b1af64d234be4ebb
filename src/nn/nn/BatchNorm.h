#pragma once

#include "nn/nn/Layer.h"

// Per-channel normalisation with fixed (trained) statistics, folded at construction into one
// scale and one shift per channel: v -> scale_[ch] * v + shift_[ch]. No nonlinearity; the output
// has the input's shape.
class BatchNorm : public Layer {
 public:
  // mean, variance, weight and bias: the trained running mean, running variance, weight and
  // bias, one entry per channel, read only here.
  BatchNorm(const std::vector<float>& mean, const std::vector<float>& variance,
            const std::vector<float>& weight, const std::vector<float>& bias, float epsilon);

  void CalculateChannel(const std::vector<const Tensor*>& inputs, int channel,
                        Tensor* output) override;
  // The same values written over the tensor's own (which must have one channel per entry).
  void NormaliseInPlace(Tensor* tensor) const;

  float epsilon_;
  std::vector<float> scale_;
  std::vector<float> shift_;
};
