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

  for (int ro = 0; ro < out_rows; ++ro) {
    float* cell = out[ro].data();
    std::fill(cell, cell + out_cols, kPoolStart);
    const int r0 = ro * sh - ph;
    // Each cell meets its window's rows in ascending order and, within a row, its columns in
    // ascending order, as a cell-by-cell scan would; only the loop nest is turned so that the
    // output columns are innermost.
    for (int r = std::max(r0, 0); r < std::min(r0 + kh, h); ++r) {
      const float* x = in[r].data();
      for (int kc = 0; kc < kw; ++kc) {
        // Output columns whose window column co * sw - pw + kc lies inside the input.
        const int offset = kc - pw;
        const int lo = offset >= 0 ? 0 : (-offset + sw - 1) / sw;
        const int hi = std::min(out_cols, w - offset <= 0 ? 0 : (w - offset + sw - 1) / sw);
        for (int co = lo; co < hi; ++co) {
          const float v = x[co * sw + offset];
          if (!(cell[co] >= v))
            cell[co] = v;
        }
      }
    }
  }
}
