#include "nn/nn/MaxPool.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/Check.h"
#include "nn/nn/Simd.h"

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
  const Tensor& input = *inputs[0];
  PoolChannel(input.data_[channel], 0, input.shape_[1], input.shape_[2], 0, output->shape_[1],
              &output->data_[channel]);
}

void MaxPool::PoolRows(const Tensor& input, int input_row0, int height, int row_begin, int row_end,
                       Tensor* output) const {
  IVC_CHECK(output->MatchesShape() && input.shape_.at(0) == output->shape_[0]);
  IVC_CHECK(row_begin >= 0 && row_begin <= row_end && row_end <= output->shape_[1]);
  for (int ch = 0; ch < output->shape_[0]; ++ch)
    PoolChannel(input.data_[ch], input_row0, height, input.shape_[2], row_begin, row_end,
                &output->data_[ch]);
}

// The wide-vector helpers below are always inlined into their callers, so the ABI note that GCC
// gives for 32-byte vector values never applies.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

using simd::Float4;
using simd::Float8;

// One output row's cells whose windows lie wholly inside the input, kLanes cells per vector.
// phases[k * sw + p] holds input row r_lo + k at the columns p, p + sw, p + 2 sw, ..., so that
// the column co * sw + t of every cell of a vector is one contiguous load. Each lane sees the
// comparisons of its cell in the cell's own order. Returns the first cell not covered.
struct InteriorRow {
  const float* const* phases;
  int rows, kw, sw, pw, co_lo, co_hi;
  float* cells;
};

template <class V>
__attribute__((always_inline)) inline int PoolInterior(const InteriorRow& t) {
  constexpr int kLanes = sizeof(V) / sizeof(float);
  // Kernel column dq reads phase[dq] at the cell's column plus offset[dq]; worked out once,
  // outside the cells.
  std::vector<int> phase(t.kw), offset(t.kw);
  for (int dq = 0; dq < t.kw; ++dq) {
    const int shift = dq - t.pw;
    phase[dq] = ((shift % t.sw) + t.sw) % t.sw;
    offset[dq] = (shift - phase[dq]) / t.sw;
  }
  int co = t.co_lo;
  for (; co + kLanes <= t.co_hi; co += kLanes) {
    V m = simd::Broadcast<V>(kPoolStart);
    for (int k = 0; k < t.rows; ++k)
      for (int dq = 0; dq < t.kw; ++dq) {
        const V x = simd::LoadVector<V>(t.phases[k * t.sw + phase[dq]] + co + offset[dq]);
        m = m >= x ? m : x;
      }
    std::memcpy(t.cells + co, &m, sizeof(V));
  }
  return co;
}

int PoolInteriorSse(const InteriorRow& t) {
  return PoolInterior<Float4>(t);
}

__attribute__((target("avx2"))) int PoolInteriorAvx2(const InteriorRow& t) {
  return PoolInterior<Float8>(t);
}

}  // namespace

void MaxPool::PoolChannel(const std::vector<std::vector<float>>& in, int input_row0, int h, int w,
                          int row_begin, int row_end, std::vector<std::vector<float>>* out) const {
  const int kh = kernel_[0], kw = kernel_[1];
  const int sh = strides_[0], sw = strides_[1];
  const int ph = padding_[0], pw = padding_[1];
  const int out_cols = out->empty() ? 0 : static_cast<int>((*out)[0].size());
  // Cells whose column window lies wholly inside the input.
  const int co_lo = std::min(out_cols, (pw + sw - 1) / sw);
  const int co_hi =
      std::max(co_lo, std::min(out_cols, w - kw + pw >= 0 ? (w - kw + pw) / sw + 1 : 0));
  const bool avx2 = simd::ActiveIsa() != simd::Isa::kSse;
  const int phase_length = (w + sw - 1) / sw;
  std::vector<float> phase_store(static_cast<size_t>(kh) * sw * phase_length);
  std::vector<const float*> phases(static_cast<size_t>(kh) * sw);

  // Cell by cell, each window's rows in ascending order and within a row its columns; the
  // order matters for NaN and signed zeros, so it is kept exactly.
  for (int ro = row_begin; ro < row_end; ++ro) {
    float* cell = (*out)[ro].data();
    const int r0 = ro * sh - ph;
    const int r_lo = std::max(r0, 0), r_hi = std::min(r0 + kh, h);
    IVC_CHECK(r_lo >= r_hi ||
              (r_lo >= input_row0 && r_hi <= input_row0 + static_cast<int>(in.size())));
    int co_done = 0;
    if (r_lo < r_hi && co_lo < co_hi) {
      for (int k = 0; k < r_hi - r_lo; ++k) {
        const float* x = in[r_lo + k - input_row0].data();
        float* phase = phase_store.data() + static_cast<size_t>(k) * sw * phase_length;
        if (sw == 2) {
          // The network's stride: a constant step the compiler turns into vector shuffles.
          float* even = phase;
          float* odd = phase + phase_length;
          for (int j = 0; j < w / 2; ++j) {
            even[j] = x[2 * j];
            odd[j] = x[2 * j + 1];
          }
          if (w % 2)
            even[w / 2] = x[w - 1];
        } else {
          for (int p = 0; p < sw; ++p)
            for (int j = 0; j * sw + p < w; ++j)
              phase[p * phase_length + j] = x[j * sw + p];
        }
        for (int p = 0; p < sw; ++p)
          phases[static_cast<size_t>(k) * sw + p] = phase + p * phase_length;
      }
      const InteriorRow row{phases.data(), r_hi - r_lo, kw, sw, pw, co_lo, co_hi, cell};
      co_done = avx2 ? PoolInteriorAvx2(row) : PoolInteriorSse(row);
    }
    for (int co = 0; co < out_cols; ++co) {
      if (co == co_lo && co_done > co_lo)
        co = co_done;  // the vectors did these
      if (co >= out_cols)
        break;
      const int q0 = co * sw - pw;
      const int q_lo = std::max(q0, 0), q_hi = std::min(q0 + kw, w);
      float m = kPoolStart;
      for (int r = r_lo; r < r_hi; ++r) {
        const float* x = in[r - input_row0].data();
        for (int q = q_lo; q < q_hi; ++q)
          if (!(m >= x[q]))
            m = x[q];
      }
      cell[co] = m;
    }
  }
}
