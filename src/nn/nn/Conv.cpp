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

// Blocks of output columns of up to kMaxGroup output channels accumulated in vector registers.
// Each lane is one output cell and sees exactly the scalar operations of that cell (a product,
// then a sum; never fused), so results do not depend on the vector width or the grouping. One
// loaded input vector serves every channel of the group, which keeps the loads below the
// arithmetic.
using simd::Broadcast;
using simd::Float16;
using simd::Float4;
using simd::Float8;
using simd::LoadVector;

constexpr int kMaxGroup = 4;

// What one output row of a group of channels reads: rows[kr * in_channels + i] is input channel
// i's row under kernel row kr; taps[((kr * kw + kc) * in_channels + i) * tap_stride + g] the
// matching weight of the group's channel g; acc[g] that channel's output row.
struct GroupTaps {
  const float* const* rows;
  const float* taps;
  float* const* acc;
  int tap_stride;
  int kr_lo, kr_hi, kw, in_channels, pw;
};

// Adds every tap to kVectors vectors of columns starting at co0 for the kGroup channels, in the
// order kernel row, kernel column, input channel. Only for columns whose whole window lies
// inside the input.
template <class V, int kGroup, int kVectors>
__attribute__((always_inline)) inline void AccumulateBlock(const GroupTaps& t, int co0) {
  constexpr int kLanes = sizeof(V) / sizeof(float);
  V a[kGroup][kVectors];
  for (int g = 0; g < kGroup; ++g)
    for (int v = 0; v < kVectors; ++v)
      a[g][v] = LoadVector<V>(t.acc[g] + co0 + v * kLanes);
  for (int kr = t.kr_lo; kr < t.kr_hi; ++kr) {
    const float* const* rows = t.rows + kr * t.in_channels;
    for (int kc = 0; kc < t.kw; ++kc) {
      const float* taps =
          t.taps + static_cast<size_t>(kr * t.kw + kc) * t.in_channels * t.tap_stride;
      const int q0 = co0 + kc - t.pw;
      for (int i = 0; i < t.in_channels; ++i, taps += t.tap_stride) {
        const float* x = rows[i] + q0;
        V xv[kVectors];
        for (int v = 0; v < kVectors; ++v)
          xv[v] = LoadVector<V>(x + v * kLanes);
        for (int g = 0; g < kGroup; ++g) {
          const V tap = Broadcast<V>(taps[g]);
          for (int v = 0; v < kVectors; ++v)
            a[g][v] = tap * xv[v] + a[g][v];
        }
      }
    }
  }
  for (int g = 0; g < kGroup; ++g)
    for (int v = 0; v < kVectors; ++v)
      std::memcpy(t.acc[g] + co0 + v * kLanes, &a[g][v], sizeof(V));
}

// Accumulates the interior columns [lo, hi) in blocks of V and then of Float4; returns the first
// column not covered (fewer than four remain).
template <class V, int kGroup, int kVectors>
__attribute__((always_inline)) inline int GroupInterior(const GroupTaps& t, int lo, int hi) {
  constexpr int kLanes = sizeof(V) / sizeof(float);
  int co = lo;
  for (; co + kVectors * kLanes <= hi; co += kVectors * kLanes)
    AccumulateBlock<V, kGroup, kVectors>(t, co);
  for (; co + kLanes <= hi; co += kLanes)
    AccumulateBlock<V, kGroup, 1>(t, co);
  for (; co + 4 <= hi; co += 4)
    AccumulateBlock<Float4, kGroup, 1>(t, co);
  return co;
}

// The group sizes a register file holds: kVectors * group accumulators, kVectors inputs and one
// broadcast tap.
template <class V, int kVectors>
__attribute__((always_inline)) inline int Interior(const GroupTaps& t, int group, int lo, int hi) {
  switch (group) {
    case 4:
      return GroupInterior<V, 4, kVectors>(t, lo, hi);
    case 3:
      return GroupInterior<V, 3, kVectors>(t, lo, hi);
    case 2:
      return GroupInterior<V, 2, kVectors>(t, lo, hi);
    default:
      return GroupInterior<V, 1, kVectors>(t, lo, hi);
  }
}

int InteriorSse(const GroupTaps& t, int group, int lo, int hi) {
  return Interior<Float4, 3>(t, group, lo, hi);
}

__attribute__((target("avx2"))) int InteriorAvx2(const GroupTaps& t, int group, int lo, int hi) {
  return Interior<Float8, 3>(t, group, lo, hi);
}

__attribute__((target("avx512f"))) int InteriorAvx512(const GroupTaps& t, int group, int lo,
                                                      int hi) {
  return Interior<Float16, 6>(t, group, lo, hi);
}

// Adds tap * x to acc over the output columns [lo, hi) of one row pass, for every kernel column;
// columns outside [lo, hi) are left alone. Keeps each cell's order (kernel column, then input
// channel) and skips the taps that fall outside the input. taps[(kc * in_channels + i) *
// tap_stride] is the weight of kernel column kc, input channel i.
void RowPass(const float* const* rows, const float* taps, int tap_stride, int in_channels, int kw,
             int pw, int sw, int w, int lo_limit, int hi_limit, float* acc) {
  for (int kc = 0; kc < kw; ++kc) {
    const int offset = kc - pw;
    const int lo = std::max(lo_limit, offset >= 0 ? 0 : (-offset + sw - 1) / sw);
    const int hi = std::min(hi_limit, w - offset <= 0 ? 0 : (w - offset + sw - 1) / sw);
    if (lo >= hi)
      continue;
    for (int i = 0; i < in_channels; ++i) {
      const float tap = taps[static_cast<size_t>(kc * in_channels + i) * tap_stride];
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
  CalculateChannels(inputs, channel, 1, output);
}

void Conv::CalculateChannels(const std::vector<const Tensor*>& inputs, int first, int count,
                             Tensor* output) {
  IVC_CHECK(inputs.size() == 1);
  ComputeRows(*inputs[0], 0, inputs[0]->shape_.at(1), first, count, 0, output);
}

void Conv::CalculateRows(const Tensor& input, int input_row0, int height, int row_begin,
                         Tensor* output) const {
  IVC_CHECK(input.shape_.at(0) == kernel_shape_.at(1) && output->MatchesShape() &&
            output->shape_[0] == kernel_shape_[0] && output->shape_[2] == OutputColumns(input));
  ComputeRows(input, input_row0, height, 0, kernel_shape_[0], row_begin, output);
}

int Conv::OutputColumns(const Tensor& input) const {
  return ConvolvedSize(input.shape_.at(2), kernel_shape_.at(3), padding_.at(1), strides_.at(1));
}

void Conv::ComputeRows(const Tensor& input, int input_row0, int h, int first, int count,
                       int row_begin, Tensor* output) const {
  const int w = input.shape_.at(2);
  const int in_channels = kernel_shape_.at(1);
  const int kh = kernel_shape_.at(2);
  const int kw = kernel_shape_.at(3);
  const int ph = padding_.at(0), pw = padding_.at(1);
  const int sh = strides_.at(0), sw = strides_.at(1);
  const int out_cols = output->shape_[2];

  // The taps of these output channels in the order every cell adds them (kernel row, kernel
  // column, input channel), the channels innermost so that a group's taps lie side by side.
  const size_t taps_per_channel = static_cast<size_t>(kh) * kw * in_channels;
  std::vector<float> taps(taps_per_channel * count);
  for (int g = 0; g < count; ++g) {
    const auto& kernel = (*weights_)[first + g];
    for (int kr = 0; kr < kh; ++kr)
      for (int kc = 0; kc < kw; ++kc)
        for (int i = 0; i < in_channels; ++i)
          taps[((static_cast<size_t>(kr) * kw + kc) * in_channels + i) * count + g] =
              kernel[i][kr][kc];
  }

  // Interior columns: every kernel column of their window lies inside the input (stride 1).
  int interior_lo = out_cols, interior_hi = out_cols;
  if (sw == 1) {
    interior_lo = std::min(out_cols, pw);
    interior_hi = std::max(interior_lo, std::min(out_cols, w - kw + pw + 1));
  }

  const simd::Isa isa = simd::ActiveIsa();
  std::vector<const float*> rows(static_cast<size_t>(kh) * in_channels);
  float* acc[kMaxGroup];
  // Output rows outermost: the input rows under one output row are read by every group while
  // they are in the cache.
  for (int out_row = 0; out_row < output->shape_[1]; ++out_row) {
    const int ro = row_begin + out_row;
    const int r0 = ro * sh - ph;
    const int kr_lo = std::max(0, -r0), kr_hi = std::min(kh, h - r0);
    // The rows under the window, in the part of the input that `input` holds.
    IVC_CHECK(kr_lo >= kr_hi ||
              (r0 + kr_lo >= input_row0 && r0 + kr_hi <= input_row0 + input.shape_.at(1)));
    for (int kr = kr_lo; kr < kr_hi; ++kr)
      for (int i = 0; i < in_channels; ++i)
        rows[static_cast<size_t>(kr) * in_channels + i] =
            input.data_[i][r0 + kr - input_row0].data();

    for (int g0 = 0; g0 < count; g0 += kMaxGroup) {
      const int group = std::min(kMaxGroup, count - g0);
      for (int g = 0; g < group; ++g) {
        acc[g] = output->data_[first + g0 + g][out_row].data();
        std::fill(acc[g], acc[g] + out_cols, (*bias_)[first + g0 + g]);
      }
      // Blocks of interior columns in registers: per cell this is exactly the order (input
      // row, input column, input channel) of a cell-by-cell scan.
      const GroupTaps group_taps{rows.data(), taps.data() + g0, acc, count, kr_lo, kr_hi,
                                 kw,          in_channels,      pw};
      int blocked_hi = interior_lo;
      if (interior_lo < interior_hi) {
        if (isa == simd::Isa::kAvx512)
          blocked_hi = InteriorAvx512(group_taps, group, interior_lo, interior_hi);
        else if (isa == simd::Isa::kAvx2)
          blocked_hi = InteriorAvx2(group_taps, group, interior_lo, interior_hi);
        else
          blocked_hi = InteriorSse(group_taps, group, interior_lo, interior_hi);
      }

      // The remaining columns (borders, the interior's tail, any stride) row pass by row pass.
      for (int g = 0; g < group; ++g)
        for (int kr = kr_lo; kr < kr_hi; ++kr) {
          const float* const* kernel_rows = rows.data() + static_cast<size_t>(kr) * in_channels;
          const float* t =
              taps.data() + static_cast<size_t>(kr) * kw * in_channels * count + g0 + g;
          RowPass(kernel_rows, t, count, in_channels, kw, pw, sw, w, 0, interior_lo, acc[g]);
          RowPass(kernel_rows, t, count, in_channels, kw, pw, sw, w, blocked_hi, out_cols, acc[g]);
        }
    }
  }
}
