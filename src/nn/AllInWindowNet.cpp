#include "nn/AllInWindowNet.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <utility>

#include "core/Check.h"
#include "nn/NetWeights.h"

using N = Squash::Nonlinearities;

// Batch norm then convolution of group n, in the argument order the blocks take.
#define IVC_GROUP(n)                                                                    \
  conv_##n##_batch_norm_running_mean, conv_##n##_batch_norm_running_var,                \
      conv_##n##_batch_norm_weight, conv_##n##_batch_norm_bias, conv_##n##_conv_weight, \
      conv_##n##_conv_bias

AllInWindowNet::AllInWindowNet(int window_frames, int frames_per_unit, int context_units_before,
                               int context_units_after)
    : layer_1_(conv_1_layer_norm_scaling_weight, conv_1_layer_norm_scaling_bias, conv_1_conv_weight,
               conv_1_conv_bias, N::Relu, true),
      layer_2_(IVC_GROUP(2), N::Relu, true),
      layer_3_({3, 3}, {2, 2}, {1, 1}, N::None),
      layer_4_(IVC_GROUP(3), N::Relu, true),
      layer_5_(IVC_GROUP(4), N::None, true),
      layer_6_(N::Relu),
      layer_7_({2, 2}, {2, 2}, {0, 0}, N::None),
      layer_8_(IVC_GROUP(5), N::Relu, true),
      layer_9_(IVC_GROUP(6), N::None, true),
      layer_10_(N::Relu),
      layer_11_(IVC_GROUP(7), N::Relu, true),
      layer_12_(IVC_GROUP(8), N::None, true),
      layer_13_(N::Relu),
      layer_14_(IVC_GROUP(9), N::Relu, true),
      layer_15_(IVC_GROUP(10), N::None, true),
      layer_16_(N::Relu),
      layer_17_(IVC_GROUP(11), N::Relu, true),
      layer_18_(IVC_GROUP(12), N::None, true),
      layer_19_(N::Relu),
      layer_20_(IVC_GROUP(13), N::Sigmoid, true),
      // The factor 3 is the pooled columns of one unit of 12 frames in the standard window.
      layer_21_({{0, 1, 1},
                 {0, -1, 1},
                 {3 * context_units_before,
                  3 * (window_frames / frames_per_unit - context_units_after), 1}}) {
  IVC_CHECK(frames_per_unit > 0);
}

#undef IVC_GROUP

namespace {

// Pooled rows made per step of the streamed layers: their working rows stay in the cache.
constexpr int kStreamedRows = 4;

// A tensor that states a shape and holds no values, for asking a layer its output shape.
Tensor ShapeOnly(const std::vector<int>& shape) {
  Tensor t;
  t.shape_ = shape;
  return t;
}

// The rows [lo, hi) of an input `height` rows high that the windows of the output rows [a, b)
// read.
std::pair<int, int> WindowRows(int a, int b, int kernel, int stride, int padding, int height) {
  const int lo = std::min(std::max(a * stride - padding, 0), height);
  const int hi = std::min(std::max((b - 1) * stride - padding + kernel, lo), height);
  return {lo, hi};
}

// Pools into *out a tensor of the given shape that make(a, b, &rows) writes the rows [a, b) of
// (every value of rows, which has those rows), a few pooled rows at a time: only the rows the
// next windows read are held, and each row is made once. Rows no longer read are written over
// by later steps.
void PoolStreamed(MaxPool& pool, const std::vector<int>& shape,
                  const std::function<void(int, int, Tensor*)>& make, Tensor* out) {
  const Tensor whole = ShapeOnly(shape);
  out->Resize(pool.OutputShape({&whole}));
  const int channels = shape[0], height = shape[1];
  Tensor held = ShapeOnly({channels, 0, shape[2]});
  held.data_.resize(channels);
  Tensor made = held;
  std::vector<std::vector<std::vector<float>>> spare(channels);  // rows dropped from held
  int held_begin = 0;                                            // the row that held's first row is
  for (int p0 = 0; p0 < out->shape_[1]; p0 += kStreamedRows) {
    const int p1 = std::min(out->shape_[1], p0 + kStreamedRows);
    const auto [lo, hi] =
        WindowRows(p0, p1, pool.kernel_[0], pool.strides_[0], pool.padding_[0], height);
    const int drop = std::min(std::max(lo - held_begin, 0), held.shape_[1]);
    for (int ch = 0; ch < channels; ++ch) {
      auto& rows = held.data_[ch];
      std::move(rows.begin(), rows.begin() + drop, std::back_inserter(spare[ch]));
      rows.erase(rows.begin(), rows.begin() + drop);
    }
    held.shape_[1] -= drop;
    held_begin = held.shape_[1] > 0 ? held_begin + drop : lo;
    const int make_from = std::max(lo, held_begin + held.shape_[1]);
    if (make_from < hi) {
      const size_t n = static_cast<size_t>(hi - make_from);
      made.shape_[1] = hi - make_from;
      for (int ch = 0; ch < channels; ++ch) {
        auto& rows = made.data_[ch];
        rows.clear();
        for (; rows.size() < n && !spare[ch].empty(); spare[ch].pop_back())
          rows.push_back(std::move(spare[ch].back()));
        rows.resize(n);
        for (auto& row : rows)
          row.resize(shape[2]);
      }
      make(make_from, hi, &made);
      IVC_CHECK(made.shape_ == (std::vector<int>{channels, hi - make_from, shape[2]}));
      for (int ch = 0; ch < channels; ++ch)
        for (auto& row : made.data_[ch])
          held.data_[ch].push_back(std::move(row));
      held.shape_[1] += hi - make_from;
    }
    pool.PoolRows(held, held_begin, height, p0, p1, out);
  }
  pool.SquashOutput(out);
}

// Pools into *out the output of `second` on the output of `first` on `input`, both convolutions
// made a few rows at a time: each step makes the rows of first that the rows [a, b) of second
// read, then those rows of second, which after(a, rows) may change before they are pooled.
void PoolTwoConvs(Conv& first, const BatchNorm* first_norm, Conv& second,
                  const BatchNorm* second_norm, MaxPool& pool, const Tensor& input,
                  const std::function<void(int, Tensor*)>& after, LayerScratch* scratch,
                  Tensor* out) {
  // The shapes the layers give, and the checks of their weights, as in the call operators.
  const std::vector<int> first_shape = first.OutputShape({&input});
  const Tensor first_tensor = ShapeOnly(first_shape);
  const std::vector<int> second_shape = second.OutputShape({&first_tensor});
  Tensor first_rows;
  PoolStreamed(
      pool, second_shape,
      [&](int a, int b, Tensor* second_rows) {
        const auto [lo, hi] = WindowRows(a, b, second.kernel_shape_[2], second.strides_[0],
                                         second.padding_[0], first_shape[1]);
        first_rows.Resize({first_shape[0], hi - lo, first_shape[2]});
        first.CalculateRows(input, 0, input.shape_[1], lo, &first_rows, first_norm, true, scratch);
        second.CalculateRows(first_rows, lo, first_shape[1], a, second_rows, second_norm, true,
                             scratch);
        if (after)
          after(a, second_rows);
      },
      out);
}

}  // namespace

void AllInWindowNet::StreamedFront(const Tensor& input, Tensor* out) {
  const Tensor normalised = layer_1_.layer_norm_({&input}, 1);
  PoolTwoConvs(layer_1_.conv_, nullptr, layer_2_.conv_, &layer_2_.batch_norm_, layer_3_, normalised,
               nullptr, &scratch_, out);
}

void AllInWindowNet::StreamedFirstBlock(const Tensor& saved, Tensor* out) {
  PoolTwoConvs(
      layer_4_.conv_, &layer_4_.batch_norm_, layer_5_.conv_, &layer_5_.batch_norm_, layer_7_, saved,
      [&](int a, Tensor* rows) { layer_6_.AddInPlace(saved, a, rows); }, &scratch_, out);
}

template <class First, class Second>
void AllInWindowNet::Block(First& first, Second& second, Sum& sum, Tensors& t) {
  first.Compute(t.current, &t.first, &scratch_);
  second.Compute(t.first, &t.second, &scratch_);
  sum.AddInPlace(t.current, 0, &t.second);
  std::swap(t.current, t.second);
}

Tensor AllInWindowNet::RunOnOneThread(const Tensor& input) {
  // Each block writes over the tensors of the one before, so that no layer allocates its own.
  Tensors t;
  {
    Tensor saved;
    StreamedFront(input, &saved);
    StreamedFirstBlock(saved, &t.current);
  }
  Block(layer_8_, layer_9_, layer_10_, t);
  Block(layer_11_, layer_12_, layer_13_, t);
  Block(layer_14_, layer_15_, layer_16_, t);
  Block(layer_17_, layer_18_, layer_19_, t);
  // The slice keeps channel 0 alone, so channel 1 of layer 20 is not made here.
  layer_20_.Compute(t.current, &t.first, &scratch_, 1);
  return layer_21_({&t.first}, 1);
}

Tensor AllInWindowNet::Run(const Tensor& input, int thread_count) {
  IVC_CHECK(input.shape_.size() == 3 && input.shape_[0] == 1 && input.MatchesShape());
  if (thread_count == 1)
    return RunOnOneThread(input);
  // Each block normalises its input in place once the network no longer needs it.
  Tensor current, saved;
  current = layer_1_({&input}, thread_count);
  current = layer_2_(std::move(current), thread_count);
  current = layer_3_({&current}, thread_count);
  saved = current;
  current = layer_4_(std::move(current), thread_count);
  current = layer_5_(std::move(current), thread_count);
  // A 25-channel saved tensor against 50 current channels: Sum repeats it over both halves.
  current = layer_6_({&saved, &current}, thread_count);
  current = layer_7_({&current}, thread_count);
  saved = current;
  current = layer_8_(std::move(current), thread_count);
  current = layer_9_(std::move(current), thread_count);
  current = layer_10_({&saved, &current}, thread_count);
  saved = current;
  current = layer_11_(std::move(current), thread_count);
  current = layer_12_(std::move(current), thread_count);
  current = layer_13_({&saved, &current}, thread_count);
  saved = current;
  current = layer_14_(std::move(current), thread_count);
  current = layer_15_(std::move(current), thread_count);
  current = layer_16_({&saved, &current}, thread_count);
  saved = current;
  current = layer_17_(std::move(current), thread_count);
  current = layer_18_(std::move(current), thread_count);
  current = layer_19_({&saved, &current}, thread_count);
  current = layer_20_(std::move(current), thread_count);
  // Keeps channel 0 and the central columns; channel 1 is computed and dropped.
  return layer_21_({&current}, thread_count);
}

Tensor AllInWindowNet::Process(const Tensor& input) {
  return Run(input, 1);
}
