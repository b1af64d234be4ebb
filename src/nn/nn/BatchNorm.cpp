/*
 * Reduces trained normalisation statistics to one multiplication and one addition per value. The
 * constructor computes scale_ and shift_, and both methods apply them, one to a whole tensor in
 * place, the other to one channel of an output. The convolution's row padding reads the same two
 * vectors directly, so a change of formula must be made there too.
 */
#include "nn/nn/BatchNorm.h"

#include <cmath>

#include "core/Check.h"

BatchNorm::BatchNorm(const std::vector<float>& mean, const std::vector<float>& variance,
                     const std::vector<float>& weight, const std::vector<float>& bias,
                     float epsilon)
    : Layer(Squash::Nonlinearities::None), epsilon_(epsilon) {
  IVC_CHECK(variance.size() == mean.size() && weight.size() == mean.size() &&
            bias.size() == mean.size());
  scale_.resize(mean.size());
  shift_.resize(mean.size());
  for (size_t i = 0; i < mean.size(); ++i) {
    // The sum is rounded to float before the double square root, which affects the last bits. With
    // mean 2, s = 4, weight 3 and bias 1, scale is 1.5 and shift is -2, so the mean maps to the
    // bias.
    const float s = variance[i] + epsilon;
    const double d = std::sqrt(static_cast<double>(s));
    scale_[i] = static_cast<float>(weight[i] / d);
    const float product = weight[i] * mean[i];
    shift_[i] = static_cast<float>(bias[i] - product / d);
  }
}

void BatchNorm::NormaliseInPlace(Tensor* tensor) const {
  // Fewer channels than entries are accepted; they use the first entries.
  IVC_CHECK(tensor->data_.size() <= scale_.size());
  for (size_t ch = 0; ch < tensor->data_.size(); ++ch) {
    const float scale = scale_[ch];
    const float shift = shift_[ch];
    for (auto& row : tensor->data_[ch])
      for (float& v : row)
        v = scale * v + shift;
  }
}

void BatchNorm::CalculateChannel(const std::vector<const Tensor*>& inputs, int channel,
                                 Tensor* output) {
  IVC_CHECK(static_cast<size_t>(channel) < scale_.size());
  const float scale = scale_[channel];
  const float shift = shift_[channel];
  const auto& in = inputs.at(0)->data_[channel];
  auto& out = output->data_[channel];
  for (size_t r = 0; r < out.size(); ++r) {
    const float* x = in[r].data();
    float* y = out[r].data();
    const size_t columns = out[r].size();
    for (size_t c = 0; c < columns; ++c)
      y[c] = scale * x[c] + shift;
  }
}
