#include "nn/nn/Conv.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/Check.h"
#include "nn/nn/LayerScratch.h"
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

// Stride-1 convolutions run on a copy of the input rows that pads every row with zeros, so that
// a tile of output columns reads all its kernel columns without bounds tests. A tile is two (for
// the smallest layers four) vectors of columns of up to kMaxGroup output channels, accumulated in
// registers; they start from the bias and go straight to the output when one pass covers every
// kernel row and the nonlinearity is Relu or none. Each lane is one output cell and sees exactly
// the scalar operations of that cell (a product, then a sum; never fused) in its order, so
// results do not depend on the vector width, the tiling or the grouping. One loaded input vector
// serves every channel of the group and one broadcast tap every vector, which keeps the loads
// below the arithmetic. Lanes whose kernel column falls outside the input skip that tap (a blend
// keeps their sum), as the cell-by-cell loops do: adding the zero of the padding would turn a sum
// of -0 into +0.
using simd::Float16;
using simd::Float4;
using simd::Float8;
using simd::LoadVector;

constexpr int kMaxGroup = 6;  // 6 x 2 accumulators, 2 inputs and a tap fit 16 registers
// A layer of at most kMaxWideGroup channels takes tiles of kWideVectors vectors instead: with
// two vectors, the few sums of a small group would each wait for the one before.
constexpr int kMaxWideGroup = 2;
constexpr int kWideVectors = 4;
constexpr int kMaxTileColumns = 64;  // four vectors of the widest set
// Input bytes one pass over a tile's kernel rows may touch, to stay in the first-level cache
// while every group of channels reads them.
constexpr size_t kTileInputBytes = 12 * 1024;
// Output rows whose input rows a one-thread call pads at a time.
constexpr int kBandRows = 16;

// How the lanes of a tile stand to one kernel column.
enum KernelColumn : unsigned char { kSkip, kMasked, kAll };

// One pass of one group of channels over some kernel rows of one tile.
struct TileTaps {
  // Padded input at the pass's first kernel row, channel 0, the tile's first column: kernel row
  // kr, column kc and input channel i read x + (kr * in_channels + i) * row_stride + kc.
  const float* x;
  size_t row_stride;
  // taps[((kr * kw + kc) * in_channels + i) * group + g]: channel g's weight, from the pass's
  // first kernel row on.
  const float* taps;
  // acc[g * tile_columns + lane]: the running sums, read and written back; but taken from
  // bias[g] when bias is not null, and written to out[g][lane] (through Relu when relu says so)
  // when out is not null.
  float* acc;
  const float* bias;
  float* const* out;
  bool relu;
  // Per kernel column: kAll when every lane takes it; else masks[kc * tile_columns + lane] is -1
  // for the lanes that do (null when all take every column).
  const KernelColumn* columns;
  const int* masks;
  int kernel_rows, kw, in_channels, group;
  int vectors;  // of columns in the tile: 2, or kWideVectors for groups of kMaxWideGroup or fewer
};

template <class V>
using MaskOf = decltype(V{} < V{});

template <class V, int kGroup, int kVectors>
__attribute__((always_inline)) inline void Tile(const TileTaps& t) {
  constexpr int kLanes = sizeof(V) / sizeof(float);
  using M = MaskOf<V>;
  V a[kGroup][kVectors];
  for (int g = 0; g < kGroup; ++g)
    for (int v = 0; v < kVectors; ++v)
      a[g][v] = t.bias ? simd::Broadcast<V>(t.bias[g])
                       : LoadVector<V>(t.acc + (g * kVectors + v) * kLanes);
  for (int kr = 0; kr < t.kernel_rows; ++kr)
    for (int kc = 0; kc < t.kw; ++kc) {
      const KernelColumn column = t.columns ? t.columns[kc] : kAll;
      if (column == kSkip)
        continue;
      const float* x = t.x + static_cast<size_t>(kr) * t.in_channels * t.row_stride + kc;
      const float* taps = t.taps + static_cast<size_t>(kr * t.kw + kc) * t.in_channels * kGroup;
      if (column == kAll) {
        for (int i = 0; i < t.in_channels; ++i, x += t.row_stride, taps += kGroup) {
          V xv[kVectors];
          for (int v = 0; v < kVectors; ++v)
            xv[v] = LoadVector<V>(x + v * kLanes);
          for (int g = 0; g < kGroup; ++g) {
            const float tap = taps[g];
            for (int v = 0; v < kVectors; ++v)
              a[g][v] = xv[v] * tap + a[g][v];
          }
        }
      } else {
        M m[kVectors];
        for (int v = 0; v < kVectors; ++v)
          std::memcpy(&m[v], t.masks + (kc * kVectors + v) * kLanes, sizeof(M));
        for (int i = 0; i < t.in_channels; ++i, x += t.row_stride, taps += kGroup) {
          V xv[kVectors];
          for (int v = 0; v < kVectors; ++v)
            xv[v] = LoadVector<V>(x + v * kLanes);
          for (int g = 0; g < kGroup; ++g) {
            const float tap = taps[g];
            for (int v = 0; v < kVectors; ++v)
              a[g][v] = m[v] ? xv[v] * tap + a[g][v] : a[g][v];
          }
        }
      }
    }
  if (t.out) {
    for (int g = 0; g < kGroup; ++g)
      for (int v = 0; v < kVectors; ++v) {
        const V r = t.relu ? (a[g][v] > 0.0f ? a[g][v] : V{}) : a[g][v];  // each lane Squash::Relu
        std::memcpy(t.out[g] + v * kLanes, &r, sizeof(V));
      }
    return;
  }
  for (int g = 0; g < kGroup; ++g)
    for (int v = 0; v < kVectors; ++v)
      std::memcpy(t.acc + (g * kVectors + v) * kLanes, &a[g][v], sizeof(V));
}

template <class V, int Vectors>
__attribute__((always_inline)) inline void GroupTile(const TileTaps& t) {
  switch (t.group) {
    case 6:
      return Tile<V, 6, Vectors>(t);
    case 5:
      return Tile<V, 5, Vectors>(t);
    case 4:
      return Tile<V, 4, Vectors>(t);
    case 3:
      return Tile<V, 3, Vectors>(t);
    case 2:
      return Tile<V, 2, Vectors>(t);
    default:
      return Tile<V, 1, Vectors>(t);
  }
}

template <class V>
__attribute__((always_inline)) inline void AnyTile(const TileTaps& t) {
  if (t.vectors == kWideVectors)
    return t.group == 2 ? Tile<V, 2, kWideVectors>(t) : Tile<V, 1, kWideVectors>(t);
  return t.vectors == 1 ? GroupTile<V, 1>(t) : GroupTile<V, 2>(t);
}

void TileSse(const TileTaps& t) {
  AnyTile<Float4>(t);
}

__attribute__((target("avx2"))) void TileAvx2(const TileTaps& t) {
  AnyTile<Float8>(t);
}

__attribute__((target("avx512f"))) void TileAvx512(const TileTaps& t) {
  AnyTile<Float16>(t);
}

// The row stride of the padded copy: room for the left zeros and the row, and for the widest tile
// starting at any output column to read every kernel column; whole cache lines, an odd number of
// them: a tile reads the same columns of many rows at once, and rows a power of two of lines
// apart would all fall into the same few sets of the first-level cache and evict each other.
size_t PaddedStride(int left, int w, int out_cols, int kw) {
  const int needed = std::max(left + w, out_cols + kw - 1 + kMaxTileColumns);
  const int lines = (needed + 15) / 16;
  return static_cast<size_t>((lines | 1) * 16);
}

// input holds the rows from input_row0 on. With `normalise`, the rows are normalised as they are
// copied (the zeros stay zeros, as the convolution pads the normalised input).
void PadRows(const Tensor& input, int input_row0, int row_lo, int row_hi, int left, size_t stride,
             const BatchNorm* normalise, ConvInputRows* padded) {
  const int channels = input.shape_.at(0);
  IVC_CHECK(normalise == nullptr || normalise->scale_.size() >= static_cast<size_t>(channels));
  padded->stride = stride;
  padded->row_lo = row_lo;
  padded->row_hi = row_hi;
  padded->channels = channels;
  constexpr size_t kLine = 64 / sizeof(float);
  // Kept when large enough: a one-thread layer pads band after band into the same storage.
  const size_t size = static_cast<size_t>(std::max(0, row_hi - row_lo)) * channels * stride + kLine;
  if (padded->data.size() < size)
    padded->data.resize(size);
  const auto address = reinterpret_cast<uintptr_t>(padded->data.data());
  padded->offset = (kLine - address / sizeof(float) % kLine) % kLine;
  float* values = padded->data.data() + padded->offset;
  for (int r = row_lo; r < row_hi; ++r)
    for (int i = 0; i < channels; ++i) {
      const std::vector<float>& row = input.data_[i][r - input_row0];
      float* target = values + (static_cast<size_t>(r - row_lo) * channels + i) * stride;
      std::fill(target, target + left, 0.0f);
      if (normalise) {
        const float scale = normalise->scale_[i], shift = normalise->shift_[i];
        std::transform(row.begin(), row.end(), target + left,
                       [scale, shift](float v) { return scale * v + shift; });
      } else {
        std::copy(row.begin(), row.end(), target + left);
      }
      std::fill(target + left + row.size(), target + stride, 0.0f);
    }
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

// What a computation reads of the layer and its input.
struct Dims {
  int w, in_channels, kh, kw, ph, pw, sh, sw;
};

Dims DimsOf(const Conv& conv, const Tensor& input) {
  return {input.shape_.at(2),       conv.kernel_shape_.at(1), conv.kernel_shape_.at(2),
          conv.kernel_shape_.at(3), conv.padding_.at(0),      conv.padding_.at(1),
          conv.strides_.at(0),      conv.strides_.at(1)};
}

}  // namespace

void Conv::StartChannels(const std::vector<const Tensor*>& inputs, bool parallel) {
  // Threads share one padded copy of the whole input.
  padded_ = ConvInputRows();
  if (parallel && strides_.at(1) == 1) {
    const Tensor& input = *inputs.at(0);
    const int h = input.shape_.at(1), w = input.shape_.at(2);
    PadRows(input, 0, 0, h, padding_.at(1),
            PaddedStride(padding_.at(1), w, OutputColumns(input), kernel_shape_.at(3)), nullptr,
            &padded_);
  }
}

void Conv::FinishCall() {
  padded_ = ConvInputRows();
}

void Conv::CalculateChannel(const std::vector<const Tensor*>& inputs, int channel, Tensor* output) {
  CalculateChannels(inputs, channel, 1, output);
}

void Conv::CalculateChannels(const std::vector<const Tensor*>& inputs, int first, int count,
                             Tensor* output) {
  IVC_CHECK(inputs.size() == 1);
  ConvInputRows local;
  ComputeRows({*inputs[0], 0, inputs[0]->shape_.at(1), first, count, 0, nullptr, false, &local},
              output);
}

void Conv::CalculateRows(const Tensor& input, int input_row0, int height, int row_begin,
                         Tensor* output, const BatchNorm* normalise, bool squash,
                         LayerScratch* scratch) const {
  IVC_CHECK(input.shape_.at(0) == kernel_shape_.at(1) && output->MatchesShape() &&
            output->shape_[0] == kernel_shape_[0] && output->shape_[2] == OutputColumns(input));
  IVC_CHECK(!squash || nonlinearity_ != Squash::Nonlinearities::Softmax);
  ConvInputRows local;
  ComputeRows({input, input_row0, height, 0, kernel_shape_[0], row_begin, normalise, squash,
               scratch ? &scratch->padded : &local},
              output);
}

void Conv::Compute(const Tensor& input, const BatchNorm* normalise, Tensor* output,
                   LayerScratch* scratch, int channels) {
  IVC_CHECK(input.MatchesShape());
  std::vector<int> shape = OutputShape({&input});
  IVC_CHECK(channels <= shape[0]);
  if (channels >= 0)
    shape[0] = channels;
  output->Resize(shape);
  const bool squash = nonlinearity_ != Squash::Nonlinearities::Softmax;
  ConvInputRows local;
  ComputeRows({input, 0, input.shape_[1], 0, shape[0], 0, normalise, squash,
               scratch ? &scratch->padded : &local},
              output);
  if (!squash)
    SquashOutput(output);
}

int Conv::OutputColumns(const Tensor& input) const {
  return ConvolvedSize(input.shape_.at(2), kernel_shape_.at(3), padding_.at(1), strides_.at(1));
}

void Conv::ComputeRows(const RowsCall& call, Tensor* output) const {
  const Tensor& input = call.input;
  const int input_row0 = call.input_row0, h = call.height, first = call.first, count = call.count,
            row_begin = call.row_begin;
  const auto [w, in_channels, kh, kw, ph, pw, sh, sw] = DimsOf(*this, input);
  const int out_rows = output->shape_[1];
  const int out_cols = output->shape_[2];
  if (out_rows <= 0 || out_cols <= 0 || count <= 0)
    return;
  if (sw != 1) {
    ComputeStridedRows(call, output);
    return;
  }

  // The input rows the windows of these output rows read, among those `input` holds.
  const int held_lo = input_row0, held_hi = input_row0 + input.shape_.at(1);
  // Of the output rows [a, b) of this call (the lambda copies the sizes: C++17 lambdas take no
  // structured bindings).
  const auto rows_under = [&, sh = sh, ph = ph, kh = kh](int a, int b) {
    return std::pair<int, int>{std::max({0, (row_begin + a) * sh - ph, held_lo}),
                               std::min({h, (row_begin + b - 1) * sh - ph + kh, held_hi})};
  };
  const size_t stride = PaddedStride(pw, w, out_cols, kw);
  const auto [all_lo, all_hi] = rows_under(0, out_rows);
  // A padded copy made here covers a band of output rows at a time, so that it stays small;
  // the shared one of a call on several threads covers them all.
  const bool shared = call.normalise == nullptr && padded_.stride == stride &&
                      padded_.row_lo <= all_lo && padded_.row_hi >= all_hi;
  const int band_rows = shared ? out_rows : kBandRows;
  const Squash::Nonlinearities squash = call.squash ? nonlinearity_ : Squash::Nonlinearities::None;

  // The taps of these output channels, a group of channels at a time in the order every cell
  // adds them (kernel row, kernel column, input channel), the group's channels innermost.
  const size_t taps_per_channel = static_cast<size_t>(kh) * kw * in_channels;
  std::vector<float> taps(taps_per_channel * count);
  // As few groups as kMaxGroup allows, of sizes that differ by one at most: the first `larger`
  // groups have one channel more.
  const int groups = (count + kMaxGroup - 1) / kMaxGroup;
  const int base = count / groups, larger = count % groups;
  const auto group_size = [&](int g0) { return g0 < larger * (base + 1) ? base + 1 : base; };
  for (int g0 = 0; g0 < count; g0 += group_size(g0)) {
    const int group = group_size(g0);
    float* block = taps.data() + g0 * taps_per_channel;
    for (int g = 0; g < group; ++g) {
      const auto& kernel = (*weights_)[first + g0 + g];
      for (int kr = 0; kr < kh; ++kr)
        for (int kc = 0; kc < kw; ++kc)
          for (int i = 0; i < in_channels; ++i)
            block[((static_cast<size_t>(kr) * kw + kc) * in_channels + i) * group + g] =
                kernel[i][kr][kc];
    }
  }

  const simd::Isa isa = simd::ActiveIsa();
  void (*const tile_kernel)(const TileTaps&) = isa == simd::Isa::kAvx512 ? TileAvx512
                                               : isa == simd::Isa::kAvx2 ? TileAvx2
                                                                         : TileSse;
  const int vectors = count <= kMaxWideGroup ? kWideVectors : 2;
  const int tile_columns = vectors * (isa == simd::Isa::kAvx512 ? 16
                                      : isa == simd::Isa::kAvx2 ? 8
                                                                : 4);
  const int tiles = (out_cols + tile_columns - 1) / tile_columns;
  // A last tile that half a tile covers takes half as many vectors, so that its lanes past the
  // last output column do less work for nothing.
  const int last_columns = out_cols - (tiles - 1) * tile_columns;
  const bool narrow_last = last_columns <= tile_columns / 2;
  const auto columns_of = [&](int t) {
    return narrow_last && t == tiles - 1 ? tile_columns / 2 : tile_columns;
  };

  // Which lanes of each tile take each kernel column: those whose input column lies inside the
  // input (lanes past the last output column are dropped and may take anything). Tile t's
  // masks start at t * kw * tile_columns, kernel column kc's at kc * (its columns) on.
  std::vector<KernelColumn> columns(static_cast<size_t>(tiles) * kw, kAll);
  std::vector<int> masks(static_cast<size_t>(tiles) * kw * tile_columns, -1);
  std::vector<bool> tile_masked(tiles, false);
  for (int t = 0; t < tiles; ++t)
    for (int kc = 0; kc < kw; ++kc) {
      const int tc = columns_of(t);
      int taking = 0;
      for (int lane = 0; lane < tc; ++lane) {
        const int q = t * tile_columns + lane + kc - pw;
        const bool takes = t * tile_columns + lane >= out_cols || (q >= 0 && q < w);
        masks[static_cast<size_t>(t) * kw * tile_columns + static_cast<size_t>(kc) * tc + lane] =
            takes ? -1 : 0;
        taking += takes;
      }
      if (taking < tc) {
        columns[static_cast<size_t>(t) * kw + kc] = taking == 0 ? kSkip : kMasked;
        tile_masked[t] = true;
      }
    }

  // Kernel rows per pass: the input a pass reads stays in the cache for every group.
  const size_t pass_row_bytes =
      static_cast<size_t>(in_channels) * (tile_columns + kw - 1) * sizeof(float);
  const int pass_rows = static_cast<int>(std::max<size_t>(1, kTileInputBytes / pass_row_bytes));

  std::vector<float> acc(static_cast<size_t>(count) * tile_columns);
  const std::vector<float> bias(bias_->begin() + first, bias_->begin() + first + count);
  std::vector<float*> tile_outputs(count);
  const ConvInputRows* padded = &padded_;
  for (int out_row = 0; out_row < out_rows; ++out_row) {
    if (!shared && out_row % band_rows == 0) {
      const auto [lo, hi] = rows_under(out_row, std::min(out_rows, out_row + band_rows));
      PadRows(input, input_row0, lo, hi, pw, stride, call.normalise, call.scratch);
      padded = call.scratch;
    }
    const int ro = row_begin + out_row;
    const int r0 = ro * sh - ph;
    const int kr_lo = std::max(0, -r0), kr_hi = std::min(kh, h - r0);
    // The rows under the window, in the part of the input that `input` holds.
    IVC_CHECK(kr_lo >= kr_hi || (r0 + kr_lo >= padded->row_lo && r0 + kr_hi <= padded->row_hi));
    for (int t = 0; t < tiles; ++t) {
      const int co0 = t * tile_columns;
      const int tc = columns_of(t);
      const int n = std::min(tc, out_cols - co0);
      // A whole tile under Relu or no nonlinearity goes from the registers to the output; the
      // others pass through acc.
      const bool direct = n == tc && (squash == Squash::Nonlinearities::None ||
                                      squash == Squash::Nonlinearities::Relu);
      if (direct) {
        for (int g = 0; g < count; ++g)
          tile_outputs[g] = output->data_[first + g][out_row].data() + co0;
      } else {
        for (int g = 0; g < count; ++g)
          std::fill(acc.begin() + g * tc, acc.begin() + (g + 1) * tc, (*bias_)[first + g]);
      }
      for (int kr0 = kr_lo; kr0 < kr_hi; kr0 += pass_rows) {
        const int kr1 = std::min(kr_hi, kr0 + pass_rows);
        const float* x = padded->Values() +
                         static_cast<size_t>(r0 + kr0 - padded->row_lo) * in_channels * stride +
                         co0;
        for (int g0 = 0; g0 < count; g0 += group_size(g0)) {
          const int group = group_size(g0);
          const TileTaps tile{
              x,
              stride,
              taps.data() + g0 * taps_per_channel +
                  static_cast<size_t>(kr0) * kw * in_channels * group,
              acc.data() + g0 * tc,
              direct && kr0 == kr_lo ? bias.data() + g0 : nullptr,
              direct && kr1 == kr_hi ? tile_outputs.data() + g0 : nullptr,
              squash == Squash::Nonlinearities::Relu,
              tile_masked[t] ? columns.data() + static_cast<size_t>(t) * kw : nullptr,
              masks.data() + static_cast<size_t>(t) * kw * tile_columns,
              kr1 - kr0,
              kw,
              in_channels,
              group,
              tc == tile_columns ? vectors : vectors / 2};
          tile_kernel(tile);
        }
      }
      if (direct && kr_lo < kr_hi)
        continue;
      if (direct)  // no kernel row reaches the input: the bias alone
        for (int g = 0; g < count; ++g)
          std::fill(acc.begin() + g * tc, acc.begin() + (g + 1) * tc, (*bias_)[first + g]);
      for (int g = 0; g < count; ++g)
        StoreSquashed(squash, acc.data() + g * tc, n,
                      output->data_[first + g][out_row].data() + co0);
    }
  }
}

void Conv::ComputeStridedRows(const RowsCall& call, Tensor* output) const {
  if (call.normalise) {  // the strided loops read the input rows themselves
    Tensor normalised = call.input;
    call.normalise->NormaliseInPlace(&normalised);
    ComputeStridedRows({normalised, call.input_row0, call.height, call.first, call.count,
                        call.row_begin, nullptr, call.squash, call.scratch},
                       output);
    return;
  }
  const Tensor& input = call.input;
  const int input_row0 = call.input_row0, h = call.height, first = call.first, count = call.count,
            row_begin = call.row_begin;
  const auto [w, in_channels, kh, kw, ph, pw, sh, sw] = DimsOf(*this, input);
  const int out_cols = output->shape_[2];
  std::vector<float> taps(static_cast<size_t>(kh) * kw * in_channels);
  std::vector<const float*> rows(static_cast<size_t>(kh) * in_channels);
  for (int o = first; o < first + count; ++o) {
    const auto& kernel = (*weights_)[o];
    for (int kr = 0; kr < kh; ++kr)
      for (int kc = 0; kc < kw; ++kc)
        for (int i = 0; i < in_channels; ++i)
          taps[(static_cast<size_t>(kr) * kw + kc) * in_channels + i] = kernel[i][kr][kc];
    for (int out_row = 0; out_row < output->shape_[1]; ++out_row) {
      const int r0 = (row_begin + out_row) * sh - ph;
      const int kr_lo = std::max(0, -r0), kr_hi = std::min(kh, h - r0);
      IVC_CHECK(kr_lo >= kr_hi ||
                (r0 + kr_lo >= input_row0 && r0 + kr_hi <= input_row0 + input.shape_.at(1)));
      float* acc = output->data_[o][out_row].data();
      std::fill(acc, acc + out_cols, (*bias_)[o]);
      for (int kr = kr_lo; kr < kr_hi; ++kr) {
        for (int i = 0; i < in_channels; ++i)
          rows[i] = input.data_[i][r0 + kr - input_row0].data();
        RowPass(rows.data(), taps.data() + static_cast<size_t>(kr) * kw * in_channels, 1,
                in_channels, kw, pw, sw, w, 0, out_cols, acc);
      }
      if (call.squash)
        SquashValues(nonlinearity_, acc, out_cols);
    }
  }
}
