/*
 * Feeds a batch normalisation into a stride-1 convolution by three routes that differ in where the
 * normalised values live: a temporary tensor, the caller's own tensor, or nowhere outside the
 * convolution's working buffers.
 */
#include "nn/nn/ConvLayer.h"

#include "core/Check.h"

ConvLayer::ConvLayer(const std::vector<float>& mean, const std::vector<float>& variance,
                     const std::vector<float>& weight, const std::vector<float>& bias,
                     const ConvWeights& conv_weights, const std::vector<float>& conv_bias,
                     Squash::Nonlinearities nonlinearity, bool same_padding)
    : batch_norm_(mean, variance, weight, bias, 1e-5f),
      conv_(conv_weights, conv_bias, nonlinearity, same_padding, {1, 1}) {}

Tensor ConvLayer::operator()(const std::vector<const Tensor*>& inputs, int thread_count) {
  const Tensor normalised = batch_norm_(inputs, thread_count);
  // Only the address is passed, so the temporary must outlive this call.
  return conv_({&normalised}, thread_count);
}

Tensor ConvLayer::operator()(Tensor&& input, int thread_count) {
  IVC_CHECK(input.MatchesShape());
  // Overwrites the caller's tensor; passing it again would normalise it twice.
  batch_norm_.NormaliseInPlace(&input);
  return conv_({&input}, thread_count);
}

void ConvLayer::Compute(const Tensor& input, Tensor* output, LayerScratch* scratch, int channels) {
  conv_.Compute(input, &batch_norm_, output, scratch, channels);
}
