#include "nn/nn/Conv.h"

#include <algorithm>
#include <cmath>

#include "core/Check.h"

namespace {

int ConvolvedSize(int size, int kernel, int padding, int stride) {
  return static_cast<int>(std::ceil(static_cast<double>(size + 1 - kernel + 2 * padding) / stride));
}

std::vector<int> KernelShape(const ConvWeights& w) {
  IVC_CHECK(!w.empty() && !w[0].empty() && !w[0][0].empty());
  return {static_cast<int>(w.size()), static_cast<int>(w[0].size()),
          static_cast<int>(w[0][0].size()), static_cast<int>(w[0][0][0].size())};
}

}  // namespace

Conv::Conv(const ConvWeights& weights, const std::vector<float>& bias,
           Squash::Nonlinearities nonlinearity, bool same_padding, const std::vector<int>& strides)
    : Layer(nonlinearity),
      weights_(&weights),
      bias_(&bias),
      kernel_shape_(KernelShape(weights)),
      strides_(strides),
      same_padding_(same_padding) {
  padding_ = same_padding ? std::vector<int>{kernel_shape_[2] / 2, kernel_shape_[3] / 2}
                          : std::vector<int>{0, 0};
}

std::vector<int> Conv::OutputShape(const std::vector<const Tensor*>& inputs) {
  IVC_CHECK(inputs.size() == 1);
  const std::vector<int>& in = inputs.at(0)->shape_;
  IVC_CHECK(strides_.at(0) >= 1 && strides_.at(1) >= 1);
  // The kernel is read with the dimensions taken at construction: the containers must still
  // have them, and the input must have the kernel's input channels.
  const int out_channels = static_cast<int>(weights_->size());
  IVC_CHECK(in.at(0) == kernel_shape_.at(1));
  IVC_CHECK(bias_->size() >= weights_->size());
  for (const auto& per_output : *weights_) {
    IVC_CHECK(per_output.size() == static_cast<size_t>(kernel_shape_[1]));
    for (const auto& plane : per_output) {
      IVC_CHECK(plane.size() == static_cast<size_t>(kernel_shape_[2]));
      for (const auto& row : plane)
        IVC_CHECK(row.size() == static_cast<size_t>(kernel_shape_[3]));
    }
  }
  return {out_channels, ConvolvedSize(in.at(1), kernel_shape_[2], padding_.at(0), strides_[0]),
          ConvolvedSize(in.at(2), kernel_shape_[3], padding_.at(1), strides_[1])};
}

void Conv::CalculateChannel(const std::vector<const Tensor*>& inputs, int channel, Tensor* output) {
  IVC_CHECK(inputs.size() == 1);
  const Tensor& input = *inputs[0];
  const int h = input.shape_.at(1);
  const int w = input.shape_.at(2);
  const int in_channels = kernel_shape_.at(1);
  const int kh = kernel_shape_.at(2);
  const int kw = kernel_shape_.at(3);
  const int ph = padding_.at(0), pw = padding_.at(1);
  const int sh = strides_.at(0), sw = strides_.at(1);
  const auto& kernel = (*weights_)[channel];
  const float bias = (*bias_)[channel];
  auto& out = output->data_[channel];
  const int out_cols = output->shape_[2];

  // Each output row is accumulated as a whole: for every kernel row, kernel column and input
  // channel, in that order, the tap is added to all the cells of the row it reaches. Per cell
  // this is exactly the order (input row, input column, input channel) of a cell-by-cell scan,
  // with out-of-range taps skipped, but the innermost loop walks contiguous rows.
  for (int ro = 0; ro < output->shape_[1]; ++ro) {
    float* acc = out[ro].data();
    std::fill(acc, acc + out_cols, bias);
    const int r0 = ro * sh - ph;
    for (int kr = std::max(0, -r0); kr < kh && r0 + kr < h; ++kr) {
      const int r = r0 + kr;
      for (int kc = 0; kc < kw; ++kc) {
        // Output columns whose input column co * sw - pw + kc lies inside the input.
        const int offset = kc - pw;
        const int lo = offset >= 0 ? 0 : (-offset + sw - 1) / sw;
        const int hi = std::min(out_cols, w - offset <= 0 ? 0 : (w - offset + sw - 1) / sw);
        if (lo >= hi)
          continue;
        for (int i = 0; i < in_channels; ++i) {
          const float tap = kernel[i][kr][kc];
          const float* x = input.data_[i][r].data();
          if (sw == 1) {
            float* __restrict a = acc;
            const float* __restrict xs = x;
            for (int co = lo; co < hi; ++co)
              a[co] = tap * xs[co + offset] + a[co];
          } else {
            for (int co = lo; co < hi; ++co)
              acc[co] = tap * x[co * sw + offset] + acc[co];
          }
        }
      }
    }
  }
}
