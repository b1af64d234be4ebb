#include "nn/nn/Conv.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/Check.h"
#include "nn/nn/Simd.h"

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

// The wide-vector helpers below are always inlined into their callers, so the ABI note that GCC
// gives for 32-byte vector values never applies.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

// Blocks of output columns accumulated in vector registers. Each lane is one output cell and
// sees exactly the scalar operations of that cell (a product, then a sum; never fused), so
// results do not depend on the vector width.
using simd::Broadcast;
using simd::Float4;
using simd::Float8;
using simd::LoadVector;

// What one output row of one channel reads: rows[kr * in_channels + i] is input channel i's row
// under kernel row kr, taps[(kr * kw + kc) * in_channels + i] the matching weight.
struct RowTaps {
  const float* const* rows;
  const float* taps;
  int kr_lo, kr_hi, kw, in_channels, pw;
};

// Adds every tap to the kVectors vectors of columns starting at co0, in the order kernel row,
// kernel column, input channel. Only for columns whose whole window lies inside the input.
template <class V, int kVectors>
__attribute__((always_inline)) inline void AccumulateBlock(const RowTaps& t, int co0, float* acc) {
  constexpr int kLanes = sizeof(V) / sizeof(float);
  V a[kVectors];
  for (int v = 0; v < kVectors; ++v)
    a[v] = LoadVector<V>(acc + co0 + v * kLanes);
  for (int kr = t.kr_lo; kr < t.kr_hi; ++kr) {
    const float* const* rows = t.rows + kr * t.in_channels;
    for (int kc = 0; kc < t.kw; ++kc) {
      const float* taps = t.taps + (kr * t.kw + kc) * t.in_channels;
      const int q0 = co0 + kc - t.pw;
      for (int i = 0; i < t.in_channels; ++i) {
        const V tap = Broadcast<V>(taps[i]);
        const float* x = rows[i] + q0;
        for (int v = 0; v < kVectors; ++v)
          a[v] = tap * LoadVector<V>(x + v * kLanes) + a[v];
      }
    }
  }
  for (int v = 0; v < kVectors; ++v)
    std::memcpy(acc + co0 + v * kLanes, &a[v], sizeof(V));
}

// Accumulates the interior columns [lo, hi) in blocks; returns the first column not covered
// (fewer than one vector remains).
template <class V>
__attribute__((always_inline)) inline int AccumulateInterior(const RowTaps& t, int lo, int hi,
                                                             float* acc) {
  constexpr int kLanes = sizeof(V) / sizeof(float);
  int co = lo;
  // Eight independent accumulators hide the latency of the additions.
  for (; co + 8 * kLanes <= hi; co += 8 * kLanes)
    AccumulateBlock<V, 8>(t, co, acc);
  for (; co + 4 * kLanes <= hi; co += 4 * kLanes)
    AccumulateBlock<V, 4>(t, co, acc);
  for (; co + kLanes <= hi; co += kLanes)
    AccumulateBlock<V, 1>(t, co, acc);
  return co;
}

int AccumulateInteriorSse(const RowTaps& t, int lo, int hi, float* acc) {
  return AccumulateInterior<Float4>(t, lo, hi, acc);
}

__attribute__((target("avx2"))) int AccumulateInteriorAvx2(const RowTaps& t, int lo, int hi,
                                                           float* acc) {
  return AccumulateInterior<Float8>(t, lo, hi, acc);
}

// Adds tap * x to acc over the output columns [lo, hi) of one row pass, for every kernel column;
// columns outside [lo, hi) are left alone. Keeps each cell's order (kernel column, then input
// channel) and skips the taps that fall outside the input.
void RowPass(const float* const* rows, const float* taps, int in_channels, int kw, int pw, int sw,
             int w, int lo_limit, int hi_limit, float* acc) {
  for (int kc = 0; kc < kw; ++kc) {
    const int offset = kc - pw;
    const int lo = std::max(lo_limit, offset >= 0 ? 0 : (-offset + sw - 1) / sw);
    const int hi = std::min(hi_limit, w - offset <= 0 ? 0 : (w - offset + sw - 1) / sw);
    if (lo >= hi)
      continue;
    for (int i = 0; i < in_channels; ++i) {
      const float tap = taps[kc * in_channels + i];
      const float* x = rows[i];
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

}  // namespace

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

  // The taps of this output channel in the order every cell adds them: kernel row, kernel
  // column, input channel.
  std::vector<float> taps(static_cast<size_t>(kh) * kw * in_channels);
  for (int kr = 0; kr < kh; ++kr)
    for (int kc = 0; kc < kw; ++kc)
      for (int i = 0; i < in_channels; ++i)
        taps[(static_cast<size_t>(kr) * kw + kc) * in_channels + i] = kernel[i][kr][kc];

  // Interior columns: every kernel column of their window lies inside the input (stride 1).
  int interior_lo = out_cols, interior_hi = out_cols;
  if (sw == 1) {
    interior_lo = std::min(out_cols, pw);
    interior_hi = std::max(interior_lo, std::min(out_cols, w - kw + pw + 1));
  }

  const bool avx2 = simd::UseAvx2();
  std::vector<const float*> rows(static_cast<size_t>(kh) * in_channels);
  for (int ro = 0; ro < output->shape_[1]; ++ro) {
    float* acc = out[ro].data();
    std::fill(acc, acc + out_cols, bias);
    const int r0 = ro * sh - ph;
    const int kr_lo = std::max(0, -r0), kr_hi = std::min(kh, h - r0);
    for (int kr = kr_lo; kr < kr_hi; ++kr)
      for (int i = 0; i < in_channels; ++i)
        rows[static_cast<size_t>(kr) * in_channels + i] = input.data_[i][r0 + kr].data();

    // Blocks of interior columns in registers: per cell this is exactly the order (input row,
    // input column, input channel) of a cell-by-cell scan.
    const RowTaps row_taps{rows.data(), taps.data(), kr_lo, kr_hi, kw, in_channels, pw};
    const int blocked_hi =
        interior_lo >= interior_hi
            ? interior_lo
            : (avx2 ? AccumulateInteriorAvx2(row_taps, interior_lo, interior_hi, acc)
                    : AccumulateInteriorSse(row_taps, interior_lo, interior_hi, acc));

    // The remaining columns (borders, the interior's tail, any stride) row pass by row pass.
    for (int kr = kr_lo; kr < kr_hi; ++kr) {
      const float* const* kernel_rows = rows.data() + static_cast<size_t>(kr) * in_channels;
      const float* t = taps.data() + static_cast<size_t>(kr) * kw * in_channels;
      RowPass(kernel_rows, t, in_channels, kw, pw, sw, w, 0, interior_lo, acc);
      RowPass(kernel_rows, t, in_channels, kw, pw, sw, w, blocked_hi, out_cols, acc);
    }
  }
}
