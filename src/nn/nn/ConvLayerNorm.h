#pragma once

#include "nn/nn/Conv.h"
#include "nn/nn/LayerNorm.h"

// Network block: layer normalisation of the input (epsilon 1e-5), then a stride-1 convolution
// with bias and its nonlinearity, in this order.
class ConvLayerNorm {
 public:
  // weight and bias: one entry per input channel; the kernel and bias containers are
  // referenced (see Conv).
  ConvLayerNorm(const std::vector<float>& weight, const std::vector<float>& bias,
                const ConvWeights& conv_weights, const std::vector<float>& conv_bias,
                Squash::Nonlinearities nonlinearity, bool same_padding);

  Tensor operator()(const std::vector<const Tensor*>& inputs, int thread_count);

  LayerNorm layer_norm_;
  Conv conv_;
};
