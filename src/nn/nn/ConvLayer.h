#pragma once

#include "nn/nn/BatchNorm.h"
#include "nn/nn/Conv.h"

// Network block: batch normalisation of the input (epsilon 1e-5), then a stride-1 convolution
// with bias and its nonlinearity, in this order.
class ConvLayer {
 public:
  // The four normalisation vectors have one entry per input channel of the convolution; the
  // kernel and bias containers are referenced (see Conv).
  ConvLayer(const std::vector<float>& mean, const std::vector<float>& variance,
            const std::vector<float>& weight, const std::vector<float>& bias,
            const ConvWeights& conv_weights, const std::vector<float>& conv_bias,
            Squash::Nonlinearities nonlinearity, bool same_padding);

  Tensor operator()(const std::vector<const Tensor*>& inputs, int thread_count);
  // The same result, normalising the input in place instead of into a copy: a network that
  // no longer needs its input saves the memory of one tensor.
  Tensor operator()(Tensor&& input, int thread_count);
  // The same result on the calling thread, the normalisation made as the convolution reads its
  // input (which stays as it is), written over output (reshaped; its storage kept when it has
  // the shape already); the working buffers in `scratch` when it is not null. With `channels` at
  // 0 or more, only the output channels [0, channels).
  void Compute(const Tensor& input, Tensor* output, LayerScratch* scratch = nullptr,
               int channels = -1);

  BatchNorm batch_norm_;
  Conv conv_;
};
