/*
 * Exercises the element functions, the base layer's call operator and the Sum, MaxPool, Slice and
 * LinearLayer layers on small tensors. A stub layer that records its calls shows how channels are
 * spread over threads and how a failure gets back to the caller. Expected values are worked out by
 * hand, recomputed by a plain loop, or taken from the straight:: reference functions. Where the
 * sign of a zero or a NaN matters, bits are compared or signbit and isnan are used, because ==
 * takes -0 for +0 and never matches a NaN.
 */
#include <gtest/gtest.h>

#include <QThread>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <random>
#include <utility>

#include "nn/nn/LinearLayer.h"
#include "nn/nn/MaxPool.h"
#include "nn/nn/Simd.h"
#include "nn/nn/Slice.h"
#include "nn/nn/StraightLayers.h"
#include "nn/nn/Sum.h"
#include "test_tensors.h"

namespace {

using Data = std::vector<std::vector<std::vector<float>>>;
using Squash::Nonlinearities;

// Records which thread ran each channel, in call order; the output holds the channel numbers.
class RecordingLayer : public Layer {
 public:
  // With fail set, channel 3 throws, so a failing layer needs at least four channels for the
  // failure to happen.
  explicit RecordingLayer(int channels, bool fail = false) : channels_(channels), fail_(fail) {}
  std::vector<int> OutputShape(const std::vector<const Tensor*>&) override {
    return {channels_, 1, 1};
  }
  void CalculateChannel(const std::vector<const Tensor*>&, int channel, Tensor* output) override {
    {
      // Channels may run on several threads at once, and push_back on a shared vector is a data
      // race without the lock. The store into output further down needs no lock, since each
      // channel writes its own cell.
      std::lock_guard<std::mutex> lock(mutex_);
      order_.push_back(channel);
      threads_.push_back(QThread::currentThread());
    }
    // Thrown after the call is recorded and the lock released, so the failing channel also appears
    // in order_.
    if (fail_ && channel == 3)
      throw std::bad_alloc();
    output->data_[channel][0][0] = static_cast<float>(channel);
  }
  int channels_;
  bool fail_;
  std::mutex mutex_;
  // Entry i of order_ and entry i of threads_ describe the same call. The index is the position in
  // call order, not the channel number. mutex_ guards both.
  std::vector<int> order_;
  std::vector<QThread*> threads_;
};

TEST(Squash, ElementFunctions) {
  EXPECT_EQ(Squash::None(-3.5f), -3.5f);
  EXPECT_EQ(Squash::Relu(-3.5f), 0.0f);
  EXPECT_EQ(Squash::Relu(2.0f), 2.0f);
  // EXPECT_EQ would accept -0 as equal to 0, so the sign bit is checked on its own.
  EXPECT_FALSE(std::signbit(Squash::Relu(-0.0f)));
  EXPECT_EQ(Squash::Relu(std::numeric_limits<float>::quiet_NaN()), 0.0f);
  EXPECT_EQ(Squash::Sigmoid(0.0f), 0.5f);
  // The expectation is computed in double and rounded once to float. Exact equality means that
  // Sigmoid may not lose a bit by working in float throughout.
  EXPECT_EQ(Squash::Sigmoid(2.0f), static_cast<float>(1.0 / (std::exp(-2.0) + 1.0)));
  // exp(200) is about 7e86, which fits a double but not a float; its reciprocal is far below the
  // smallest float and rounds to 0.
  EXPECT_EQ(Squash::Sigmoid(-200.0f), 0.0f);
  EXPECT_EQ(Squash::Sigmoid(200.0f), 1.0f);
  EXPECT_EQ(Squash::Tanh(0.5f), std::tanh(0.5f));
  for (auto n :
       {Nonlinearities::None, Nonlinearities::Relu, Nonlinearities::Sigmoid, Nonlinearities::Tanh})
    EXPECT_TRUE(static_cast<bool>(Squash::NonLinearity(n)));
  EXPECT_EQ(Squash::NonLinearity(Nonlinearities::Relu)(-1.0f), 0.0f);
  EXPECT_EQ(Squash::NonLinearity(Nonlinearities::Tanh)(1.0f), std::tanh(1.0f));
}

// The in-place form, vector lanes and the rest alike, gives each element function's bits; it
// leaves Softmax, which has none, to SquashOutput.
TEST(Squash, SquashValuesGivesTheElementFunctionsBits) {
  const float nan = std::numeric_limits<float>::quiet_NaN(),
              inf = std::numeric_limits<float>::infinity();
  // Nine values leave one over after two groups of four or one group of eight, so the tail is
  // exercised at those widths too. The two values of size 1e-40 are subnormal floats, which
  // flushing to zero would change.
  const std::vector<float> values = {-3.5f, -0.0f, 0.0f, 2.0f, nan, inf, -inf, 1e-40f, -1e-40f};
  const std::pair<Nonlinearities, float (*)(float)> functions[] = {
      {Nonlinearities::None, Squash::None},
      {Nonlinearities::Relu, Squash::Relu},
      {Nonlinearities::Sigmoid, Squash::Sigmoid},
      {Nonlinearities::Tanh, Squash::Tanh},
  };
  for (const auto& [n, f] : functions) {
    std::vector<float> squashed = values, expected;
    for (float v : values)
      expected.push_back(f(v));
    EXPECT_TRUE(Layer::SquashValues(n, squashed.data(), squashed.size()));
    EXPECT_EQ(FloatBits(squashed), FloatBits(expected)) << static_cast<int>(n);
  }
  std::vector<float> unchanged = values;
  // The false return tells the caller that nothing was done, and the values must then be untouched
  // to the bit.
  EXPECT_FALSE(Layer::SquashValues(Nonlinearities::Softmax, unchanged.data(), unchanged.size()));
  EXPECT_EQ(FloatBits(unchanged), FloatBits(values));
}

TEST(SquashDeathTest, SoftmaxHasNoElementFunction) {
  EXPECT_DEATH(Squash::NonLinearity(Nonlinearities::Softmax), "element function");
}

TEST(Squash, Softmax) {
  std::vector<float> r;
  Squash::Softmax({0, 0}, &r);
  EXPECT_EQ(r, (std::vector<float>{0.5f, 0.5f}));
  r.clear();
  // e, e^2 and e^3 are about 2.718, 7.389 and 20.086, with sum 30.193; 2.718 / 30.193 = 0.0900.
  Squash::Softmax({1, 2, 3}, &r);
  ASSERT_EQ(r.size(), 3u);
  EXPECT_NEAR(r[0], 0.0900, 1e-4);
  EXPECT_NEAR(r[1], 0.2447, 1e-4);
  EXPECT_NEAR(r[2], 0.6652, 1e-4);
  r.clear();
  // exp(-200) is 0 as a float, so the sum is 0 as well. The result has to be 0 here, not the NaN
  // of 0 / 0.
  Squash::Softmax({-200, -200}, &r);
  EXPECT_EQ(r, (std::vector<float>{0, 0}));
  r.clear();
  Squash::Softmax({}, &r);
  EXPECT_TRUE(r.empty());
  r.clear();
  Squash::Softmax({1, 100}, &r);  // exp(100) overflows float: finite entries 0, infinite NaN
  EXPECT_EQ(r[0], 0.0f);
  EXPECT_TRUE(std::isnan(r[1]));
}

TEST(Layer, SquashOutputPerNonlinearity) {
  Tensor t(Data{{{-3.5f, 0.0f, 2.0f}}});
  // The layer is built for one channel but is handed tensors with two below: SquashOutput goes by
  // the tensor it receives, not by OutputShape.
  RecordingLayer layer(1);
  layer.nonlinearity_ = Nonlinearities::Relu;
  layer.SquashOutput(&t);
  EXPECT_EQ(t.data_[0][0], (std::vector<float>{0, 0, 2}));

  Tensor s(Data{{{0.0f, 1.0f}}, {{-1.0f, 0.5f}}});
  layer.nonlinearity_ = Nonlinearities::Sigmoid;
  layer.SquashOutput(&s);
  EXPECT_EQ(s.data_[0][0][0], 0.5f);
  EXPECT_EQ(s.data_[1][0][0], Squash::Sigmoid(-1.0f));

  Tensor h(Data{{{0.25f, -2.0f}}});
  layer.nonlinearity_ = Nonlinearities::Tanh;
  layer.SquashOutput(&h);
  EXPECT_EQ(h.data_[0][0], (std::vector<float>{std::tanh(0.25f), std::tanh(-2.0f)}));

  // Softmax runs along every row of every channel separately.
  Tensor m(Data{{{0, 0}, {1, 1}}, {{-200, -200}, {5, 5}}});
  layer.nonlinearity_ = Nonlinearities::Softmax;
  // Normalising over a whole channel instead would turn the first channel's {0, 0} into 1 / (2 +
  // 2e), about 0.134 each, not 0.5.
  layer.SquashOutput(&m);
  EXPECT_EQ(m.data_, (Data{{{0.5f, 0.5f}, {0.5f, 0.5f}}, {{0, 0}, {0.5f, 0.5f}}}));

  Tensor n(Data{{{-1.0f}}});
  layer.nonlinearity_ = Nonlinearities::None;
  layer.SquashOutput(&n);
  EXPECT_EQ(n.data_[0][0][0], -1.0f);
}

TEST(Layer, ChannelsRunWhereAndInTheOrderExpected) {
  Tensor unused({1, 1, 1});
  RecordingLayer one(1);
  // A single channel stays on the calling thread even though eight threads are allowed.
  Tensor out = one({&unused}, 8);
  ASSERT_EQ(one.threads_.size(), 1u);
  EXPECT_EQ(one.threads_[0], QThread::currentThread());

  RecordingLayer serial(5);
  out = serial({&unused}, 1);
  EXPECT_EQ(serial.order_, (std::vector<int>{0, 1, 2, 3, 4}));
  for (QThread* t : serial.threads_)
    EXPECT_EQ(t, QThread::currentThread());

  RecordingLayer parallel(20);
  out = parallel({&unused}, 8);
  // With several threads the call order is not fixed, so only the number of calls is checked. The
  // outputs must still land at their own channel's index.
  ASSERT_EQ(parallel.order_.size(), 20u);
  for (int ch = 0; ch < 20; ++ch)
    EXPECT_EQ(out.data_[ch][0][0], static_cast<float>(ch));
  // The caller's thread computes no channel itself in the parallel case.
  for (QThread* t : parallel.threads_)
    EXPECT_NE(t, QThread::currentThread());
}

TEST(Layer, OutOfMemoryOnAWorkerReachesTheCaller) {
  Tensor unused({1, 1, 1});
  RecordingLayer parallel(12, /*fail=*/true);
  // An exception that escapes a thread's own function ends the program, so it has to be carried
  // over and thrown again in the calling thread.
  EXPECT_THROW(parallel({&unused}, 4), std::bad_alloc);
  RecordingLayer serial(12, /*fail=*/true);
  EXPECT_THROW(serial({&unused}, 1), std::bad_alloc);
}

TEST(LayerDeathTest, ThreadCountAndInputShapeAreChecked) {
  Tensor unused({1, 1, 1});
  RecordingLayer layer(2);
  EXPECT_DEATH(layer({&unused}, 0), "thread_count > 0");
  Tensor ragged({1, 2, 2});
  // shape_ still says 1 x 2 x 2 while the second row now holds one value. The two fields are
  // independent, so only a comparison of both finds this.
  ragged.data_[0][1].pop_back();
  EXPECT_DEATH(layer({&ragged}, 1), "MatchesShape");
}

TEST(Sum, AddsInInputOrderAndRepeatsTheFirstInput) {
  Tensor a(Data{{{1}}, {{2}}}), b(Data{{{10}}, {{20}}});
  Sum sum(Nonlinearities::None);
  EXPECT_EQ(sum({&a, &b}, 1).data_, (Data{{{11}}, {{22}}}));

  Tensor five(Data{{{5}}}), three(Data{{{1}}, {{2}}, {{3}}});
  // The first input has one channel and the second three, so the 5 is added to each: 5 + 1, 5 + 2,
  // 5 + 3.
  EXPECT_EQ(sum({&five, &three}, 1).data_, (Data{{{6}}, {{7}}, {{8}}}));

  // 25 + 50 channels as the note network builds them: channels i and i + 25 both add saved i.
  Tensor saved = RandomTensor({25, 3, 4}, 1), current = RandomTensor({50, 3, 4}, 2);
  Sum relu_sum(Nonlinearities::Relu);
  const Tensor out = relu_sum({&saved, &current}, 8);
  ASSERT_EQ(out.shape_, (std::vector<int>{50, 3, 4}));
  for (int ch = 0; ch < 50; ++ch)
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c)
        EXPECT_EQ(out.data_[ch][r][c],
                  Squash::Relu(saved.data_[ch % 25][r][c] + current.data_[ch][r][c]));

  // Eight inputs are added one after another, starting from 0: (((0 + x0) + x1) + ...).
  std::vector<Tensor> eight;
  std::vector<const Tensor*> inputs;
  // Floats near 1e8 are 8 apart, so each 1 added after 1e8 is lost and the total stays 1e8. Adding
  // the seven ones first would give 1e8 + 7, which rounds to 1e8 + 8, so a changed order shows.
  for (int k = 0; k < 8; ++k)
    eight.push_back(Tensor(Data{{{k == 0 ? 1e8f : 1.0f, 0.1f * k}}}));
  // Pointers are taken only once eight is full, because a push_back that reallocates would leave
  // earlier ones dangling.
  for (const Tensor& t : eight)
    inputs.push_back(&t);
  const Tensor total = sum(inputs, 1);
  float expect0 = 0.0f, expect1 = 0.0f;
  for (const Tensor& t : eight) {
    expect0 += t.data_[0][0][0];
    expect1 += t.data_[0][0][1];
  }
  EXPECT_EQ(total.data_[0][0][0], expect0);
  EXPECT_EQ(total.data_[0][0][1], expect1);
}

// In place the sum still starts from 0: (0 + first) + second, so -0 + -0 gives +0 as in the call
// operator; the first input's rows from first_row0 on meet the second's, its channels repeated.
TEST(Sum, AddInPlaceGivesTheCallOperatorsBits) {
  Tensor saved = RandomTensor({2, 5, 6}, 3), current = RandomTensor({4, 3, 6}, 4);
  // These cells meet in the sum: row 2 of saved is matched with row 0 of current, and channel 1 of
  // saved serves channels 1 and 3.
  saved.data_[1][2][0] = current.data_[1][0][0] = current.data_[3][0][0] = -0.0f;
  // Relu turns -0 into +0 by itself, so the run with None is the one that shows the start from 0.
  for (auto n : {Nonlinearities::None, Nonlinearities::Relu}) {
    Sum sum(n);
    Tensor rows = current;
    // Builds the first input that the call operator needs for the same sum: rows 2 to 4 of saved
    // alone. data_ is replaced by hand, so shape_ has to be set to match.
    rows.data_.clear();
    for (int ch = 0; ch < 2; ++ch)
      rows.data_.emplace_back(saved.data_[ch].begin() + 2, saved.data_[ch].end());
    rows.shape_ = {2, 3, 6};
    const Tensor expected = sum({&rows, &current}, 1);
    Tensor in_place = current;
    sum.AddInPlace(saved, 2, &in_place);
    EXPECT_EQ(Bits(in_place), Bits(expected));
    EXPECT_FALSE(std::signbit(in_place.data_[1][0][0]) || std::signbit(in_place.data_[3][0][0]));
  }
}

TEST(SumDeathTest, InputsMustShareRowsAndColumns) {
  Tensor a({2, 3, 4}), b({2, 3, 5});
  Sum sum(Nonlinearities::None);
  EXPECT_DEATH(sum({&a, &b}, 1), "shape_");
}

TEST(MaxPool, OutputSizesFollowTheCeilRule) {
  struct Case {
    std::vector<int> in, kernel, strides, padding, out;
  };
  // The sizes follow ceil((in + 2 * padding - kernel + 1) / stride) on each axis. For 176 rows,
  // kernel 2, stride 2 and no padding this is ceil(175 / 2) = 88.
  const Case cases[] = {
      {{1, 352, 720}, {3, 3}, {2, 2}, {1, 1}, {1, 176, 360}},
      {{1, 176, 360}, {2, 2}, {2, 2}, {0, 0}, {1, 88, 180}},
      {{2, 5, 7}, {3, 3}, {2, 2}, {1, 1}, {2, 3, 4}},
      {{1, 5, 5}, {2, 2}, {2, 2}, {0, 0}, {1, 2, 2}},  // ceil(4 / 2): the last row is dropped
      {{1, 7, 4}, {3, 2}, {3, 1}, {0, 1}, {1, 2, 5}},
  };
  for (const Case& c : cases) {
    MaxPool pool(c.kernel, c.strides, c.padding, Nonlinearities::None);
    Tensor in(c.in);
    EXPECT_EQ(pool.OutputShape({&in}), c.out);
  }
}

TEST(MaxPool, WindowsAreClippedAtTheBorders) {
  Tensor in = RandomTensor({3, 9, 11}, 7);
  MaxPool pool({3, 3}, {2, 2}, {1, 1}, Nonlinearities::None);
  const Tensor out = pool({&in}, 1);
  ASSERT_EQ(out.shape_, (std::vector<int>{3, 5, 6}));
  for (int ch = 0; ch < 3; ++ch)
    for (int ro = 0; ro < 5; ++ro)
      for (int co = 0; co < 6; ++co) {
        // The window of output row ro starts at stride * ro - padding = 2 * ro - 1 and spans three
        // rows, cut to the input. Row 0 reads input rows 0 and 1, row 4 reads rows 7 and 8.
        float expect = -9e10f;
        for (int r = std::max(0, 2 * ro - 1); r < std::min(9, 2 * ro + 2); ++r)
          for (int q = std::max(0, 2 * co - 1); q < std::min(11, 2 * co + 2); ++q)
            expect = std::max(expect, in.data_[ch][r][q]);
        EXPECT_EQ(out.data_[ch][ro][co], expect) << ch << " " << ro << " " << co;
      }
  // Cell (0, 0) reduces input rows 0-1 and columns 0-1 only.
  Tensor spike({1, 4, 4});
  for (auto& row : spike.data_[0])
    for (float& v : row)
      v = -5.0f;
  // Row 2 lies just below the clipped window of cell (0, 0). If the window were shifted to start
  // at row 0 instead of being cut, the 9 would win over the 3.
  spike.data_[0][2][0] = 9.0f;
  spike.data_[0][0][1] = 3.0f;
  EXPECT_EQ(pool({&spike}, 1).data_[0][0][0], 3.0f);

  // Cells start at -9e10: values below it never show.
  Tensor low({1, 4, 4});
  for (auto& row : low.data_[0])
    for (float& v : row)
      v = -1e12f;
  const Tensor pooled_low = pool({&low}, 1);
  for (const auto& row : pooled_low.data_[0])
    for (float v : row)
      EXPECT_EQ(v, -9e10f);
}

TEST(MaxPool, NaNAndSignedZerosFollowTheScanOrder) {
  // Within a window the first of +0 / -0 met is kept, and a NaN is replaced by the next value.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  Tensor in(Data{{{-0.0f, 0.0f, nan, 1.0f}, {0.0f, -0.0f, -3.0f, nan}, {nan, 2.0f, -0.0f, -0.0f}}});
  MaxPool pool({2, 2}, {1, 1}, {0, 0}, Nonlinearities::None);
  // The outcomes fit one rule: the held value stays only while held >= next is true. Equal zeros
  // keep the first, and any comparison with NaN is false, so the next value is taken.
  const Tensor out = pool({&in}, 1);
  const Tensor expect = straight::MaxPool(pool, in);
  ASSERT_EQ(out.shape_, (std::vector<int>{1, 2, 3}));
  for (int r = 0; r < 2; ++r)
    EXPECT_EQ(std::memcmp(out.data_[0][r].data(), expect.data_[0][r].data(), 3 * sizeof(float)), 0);
  EXPECT_TRUE(out.data_[0][0][0] == 0.0f && std::signbit(out.data_[0][0][0]));  // -0 met first
  // 0, then NaN, which the next value (-0) replaces.
  EXPECT_TRUE(out.data_[0][0][1] == 0.0f && std::signbit(out.data_[0][0][1]));
  EXPECT_TRUE(std::isnan(out.data_[0][0][2]));  // the window's last value is NaN
  // The window holds -3, NaN, -0, -0: NaN replaces -3, the first -0 replaces NaN, and the second
  // changes nothing.
  EXPECT_TRUE(out.data_[0][1][2] == 0.0f && std::signbit(out.data_[0][1][2]));
}

// Wide rows go through the vector path, rows of a taller input through PoolRows; both keep the
// scan order of every cell (NaN, signed zeros) to the bit, at every vector width.
TEST(MaxPool, VectorsAndRowRangesKeepTheScanOrderOfEveryCell) {
  struct Geometry {
    int kh, kw, sh, sw, ph, pw;
  };
  const Geometry cases[] = {{3, 3, 2, 2, 1, 1}, {2, 2, 2, 2, 0, 0}, {2, 3, 1, 1, 0, 1}};
  Tensor in = RandomTensor({2, 9, 45}, 4);
  const float specials[] = {std::numeric_limits<float>::quiet_NaN(), 0.0f, -0.0f};
  std::mt19937 rng(5);
  for (auto& channel : in.data_)
    for (auto& row : channel)
      for (float& v : row)
        if (rng() % 4 == 0)
          v = specials[rng() % 3];
  // Rows are separate vectors, so the bits are compared row by row. memcmp tells -0 from +0 and
  // accepts equal NaN bits, which == on the data would not.
  const auto same_bits = [](const Tensor& a, const Tensor& b) {
    if (a.shape_ != b.shape_)
      return false;
    for (int ch = 0; ch < a.shape_[0]; ++ch)
      for (int r = 0; r < a.shape_[1]; ++r)
        if (std::memcmp(a.data_[ch][r].data(), b.data_[ch][r].data(),
                        a.shape_[2] * sizeof(float)) != 0)
          return false;
    return true;
  };
  for (const Geometry& g : cases) {
    MaxPool pool({g.kh, g.kw}, {g.sh, g.sw}, {g.ph, g.pw}, Nonlinearities::None);
    const Tensor expect = straight::MaxPool(pool, in);
    SCOPED_TRACE(std::to_string(g.kh) + "x" + std::to_string(g.kw) + " stride " +
                 std::to_string(g.sw));
    for (simd::Isa isa : {simd::Isa::kAvx512, simd::Isa::kSse}) {
      simd::LimitIsa(isa);
      EXPECT_TRUE(same_bits(pool({&in}, 1), expect));
      // Output rows 1 to 2 from the input rows their windows read, the rest left alone.
      const int lo = std::max(0, g.sh - g.ph), hi = std::min(9, 2 * g.sh - g.ph + g.kh);
      // lo is the top of output row 1's window and hi the end of row 2's. With kernel 3, stride 2
      // and padding 1 they are 1 and 6, so part holds input rows 1 to 5.
      Tensor part;
      part.shape_ = {2, hi - lo, 45};
      for (const auto& channel : in.data_)
        part.data_.emplace_back(channel.begin() + lo, channel.begin() + hi);
      Tensor rows(expect.shape_);
      // part starts at row lo of an input 9 rows high, so both numbers are passed for the windows
      // to be placed and clipped as in the whole input. Output rows 1 and 2, with 3 as the
      // exclusive end, go to the same indices of rows, which has the full output shape.
      pool.PoolRows(part, lo, 9, 1, 3, &rows);
      for (int ch = 0; ch < 2; ++ch)
        for (int r = 1; r < 3; ++r)
          EXPECT_EQ(std::memcmp(rows.data_[ch][r].data(), expect.data_[ch][r].data(),
                                expect.shape_[2] * sizeof(float)),
                    0)
              << ch << " " << r;
    }
    // Lifts the kSse limit left by the last pass, so that it does not carry over to later cases
    // and tests.
    simd::LimitIsa(simd::Isa::kAvx512);
  }
}

TEST(MaxPool, ThreadCountDoesNotChangeTheResult) {
  Tensor in = RandomTensor({25, 40, 60}, 3);
  MaxPool pool({3, 3}, {2, 2}, {1, 1}, Nonlinearities::Relu);
  EXPECT_EQ(pool({&in}, 1).data_, pool({&in}, 8).data_);
}

TEST(Slice, CopiesTheSelectedRange) {
  Tensor in = RandomTensor({3, 4, 8}, 5);
  // Each triple is start, exclusive end and step, for channels, rows and columns in that order. An
  // end of -1 runs to the end of the axis, so this takes channel 0, all rows and columns 2 to 4.
  Slice slice({{0, 1, 1}, {0, -1, 1}, {2, 5, 1}});
  const Tensor out = slice({&in}, 1);
  ASSERT_EQ(out.shape_, (std::vector<int>{1, 4, 3}));
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c)
      EXPECT_EQ(out.data_[0][r][c], in.data_[0][r][c + 2]);

  // Steps: channels 1, 2 of 3 with step 1, rows 0 and 2, columns 1, 4 (7 - 1 = 6, / 3 = 2).
  Slice stepped({{1, -1, 1}, {0, 4, 2}, {1, 7, 3}});
  const Tensor s = stepped({&in}, 8);
  ASSERT_EQ(s.shape_, (std::vector<int>{2, 2, 2}));
  // Output index i maps to start + i * step on each axis: channel 1 + 1 = 2, row 0 + 2 = 2, column
  // 1 + 3 = 4.
  EXPECT_EQ(s.data_[1][1][1], in.data_[2][2][4]);
  EXPECT_EQ(s.data_[0][0][0], in.data_[1][0][1]);
}

TEST(SliceDeathTest, RangesStayInsideTheInput) {
  Tensor in({3, 4, 8});
  const std::vector<std::vector<std::tuple<int, int, int>>> bad = {
      {{0, 4, 1}, {0, -1, 1}, {0, -1, 1}},  // past the channels
      {{0, 1, 1}, {-1, 2, 1}, {0, -1, 1}},  // negative start
      {{0, 1, 1}, {0, -1, 1}, {0, 9, 1}},   // past the columns
      {{0, 1, 0}, {0, -1, 1}, {0, -1, 1}},  // zero step
      {{0, 1, 1}, {3, 1, 1}, {0, -1, 1}},   // end before start
  };
  // Each entry breaks the range of a single axis, and all of them stop at the same check, whose
  // text contains the step condition.
  for (const auto& ranges : bad) {
    Slice slice(ranges);
    EXPECT_DEATH(slice({&in}, 1), "step >= 1");
  }
  // A missing axis is reported by an exception rather than by ending the process, unlike a bad
  // range.
  Slice two_axes({{0, 1, 1}, {0, 1, 1}});
  EXPECT_THROW(two_axes.OutputShape({&in}), std::out_of_range);
}

TEST(LinearLayer, MapsEveryRow) {
  LinearLayer linear(Nonlinearities::None);
  // weights_[i][j] leads from input column i to output column j. For the row {1, 1}, output 0 is 1
  // * 1 + 1 * 4 + 0.5 = 5.5.
  linear.weights_ = {{1, 2, 3}, {4, 5, 6}};
  linear.bias_ = {0.5f, 0, -1};
  Tensor row(Data{{{1, 1}}});
  EXPECT_EQ(linear({&row}, 1).data_, (Data{{{5.5f, 7, 8}}}));
  Tensor rows(Data{{{1, 1}, {0, 0}, {2, -1}, {0, 1}}});
  const Tensor out = linear({&rows}, 8);
  EXPECT_EQ(out.shape_, (std::vector<int>{1, 4, 3}));
  // An all-zero row leaves just the bias.
  EXPECT_EQ(out.data_[0][1], (std::vector<float>{0.5f, 0, -1}));
  EXPECT_EQ(out.data_[0][2], (std::vector<float>{-1.5f, -1, -1}));
}

TEST(LinearLayerDeathTest, ShapesAreChecked) {
  LinearLayer linear(Nonlinearities::None);
  linear.weights_ = {{1, 2, 3}, {4, 5, 6}};
  linear.bias_ = {0.5f, 0, -1};
  // The two columns match the two weight rows, so the channel count alone is wrong here.
  Tensor two_channels({2, 1, 2});
  EXPECT_DEATH(linear({&two_channels}, 1), "inputs\\[0\\]->shape_\\[0\\] == 1");
  Tensor three_features({1, 1, 3});
  EXPECT_DEATH(linear({&three_features}, 1), "weights_.size");
  EXPECT_DEATH(linear({&three_features, &three_features}, 1), "inputs.size\\(\\) == 1");
}

}  // namespace
