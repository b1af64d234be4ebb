#include "nn/nn/MaxPool.h"

#include <algorithm>
#include <cmath>

#include "core/Check.h"

namespace {

constexpr float kPoolStart = -9e10f;

// ceil((size + 1 - kernel + 2 * padding) / stride), the division in double precision.
int PooledSize(int size, int kernel, int padding, int stride) {
  return static_cast<int>(std::ceil(static_cast<double>(size + 1 - kernel + 2 * padding) / stride));
}

}  // namespace

MaxPool::MaxPool(const std::vector<int>& kernel, const std::vector<int>& strides,
                 const std::vector<int>& padding, Squash::Nonlinearities nonlinearity)
    : Layer(nonlinearity), kernel_(kernel), strides_(strides), padding_(padding) {}

std::vector<int> MaxPool::OutputShape(const std::vector<const Tensor*>& inputs) {
  IVC_CHECK(inputs.size() == 1);
  const std::vector<int>& in = inputs.at(0)->shape_;
  IVC_CHECK(strides_.at(0) >= 1 && strides_.at(1) >= 1);
  return {in.at(0), PooledSize(in.at(1), kernel_.at(0), padding_.at(0), strides_.at(0)),
          PooledSize(in.at(2), kernel_.at(1), padding_.at(1), strides_.at(1))};
}

void MaxPool::CalculateChannel(const std::vector<const Tensor*>& inputs, int channel,
                               Tensor* output) {
  const auto& in = inputs[0]->data_[channel];
  auto& out = output->data_[channel];
  const int h = inputs[0]->shape_[1];
  const int w = inputs[0]->shape_[2];
  const int kh = kernel_[0], kw = kernel_[1];
  const int sh = strides_[0], sw = strides_[1];
  const int ph = padding_[0], pw = padding_[1];
  const int out_rows = output->shape_[1];
  const int out_cols = output->shape_[2];

  // Cell by cell, each window's rows in ascending order and within a row its columns; the
  // order matters for NaN and signed zeros, so it is kept exactly.
  for (int ro = 0; ro < out_rows; ++ro) {
    float* cell = out[ro].data();
    const int r0 = ro * sh - ph;
    const int r_lo = std::max(r0, 0), r_hi = std::min(r0 + kh, h);
    for (int co = 0; co < out_cols; ++co) {
      const int q0 = co * sw - pw;
      const int q_lo = std::max(q0, 0), q_hi = std::min(q0 + kw, w);
      float m = kPoolStart;
      for (int r = r_lo; r < r_hi; ++r) {
        const float* x = in[r].data();
        for (int q = q_lo; q < q_hi; ++q)
          if (!(m >= x[q]))
            m = x[q];
      }
      cell[co] = m;
    }
  }
}
