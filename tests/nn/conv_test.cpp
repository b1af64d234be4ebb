#include <gtest/gtest.h>

#include <cmath>

#include "nn/nn/ConvLayer.h"
#include "nn/nn/ConvLayerNorm.h"
#include "nn/nn/LayerScratch.h"
#include "nn/nn/Simd.h"
#include "nn/nn/StraightLayers.h"
#include "test_tensors.h"

namespace {

using Data = std::vector<std::vector<std::vector<float>>>;
using Squash::Nonlinearities;

TEST(BatchNorm, FoldsTheStatisticsIntoScaleAndShift) {
  BatchNorm norm({1}, {3}, {2}, {0.5f}, 1.0f);
  EXPECT_EQ(norm.scale_[0], 1.0f);
  EXPECT_EQ(norm.shift_[0], -0.5f);
  Tensor in(Data{{{4}}});
  EXPECT_EQ(norm({&in}, 1).data_[0][0][0], 3.5f);

  // Running statistics per channel, folded in double precision and rounded once.
  const std::vector<float> mean = {0.3f, -1.7f}, var = {0.02f, 4.5f}, w = {1.3f, 0.7f},
                           b = {0.1f, -0.2f};
  BatchNorm two(mean, var, w, b, 1e-5f);
  const Tensor x = RandomTensor({2, 3, 5}, 11);
  const Tensor y = two({&x}, 8);
  for (int ch = 0; ch < 2; ++ch) {
    const double d = std::sqrt(static_cast<double>(var[ch] + 1e-5f));
    const float scale = static_cast<float>(w[ch] / d);
    const float shift = static_cast<float>(b[ch] - static_cast<float>(w[ch] * mean[ch]) / d);
    EXPECT_EQ(two.scale_[ch], scale);
    EXPECT_EQ(two.shift_[ch], shift);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 5; ++c)
        EXPECT_EQ(y.data_[ch][r][c], scale * x.data_[ch][r][c] + shift);
  }
}

TEST(LayerNorm, NormalisesEachChannelByItsOwnStatistics) {
  LayerNorm plain({1}, {0}, 0.0f);
  Tensor in(Data{{{1, 2}, {3, 4}}});
  const Tensor out = plain({&in}, 1);
  EXPECT_NEAR(out.data_[0][0][0], -1.3416f, 1e-4);
  EXPECT_NEAR(out.data_[0][0][1], -0.4472f, 1e-4);
  EXPECT_NEAR(out.data_[0][1][0], 0.4472f, 1e-4);
  EXPECT_NEAR(out.data_[0][1][1], 1.3416f, 1e-4);

  // An all-zero channel has variance 0: every cell becomes the bias.
  LayerNorm norm({2.5f, 1.0f}, {0.75f, -3.0f}, 1e-5f);
  Tensor zero({2, 4, 6});
  const Tensor normalised = norm({&zero}, 8);
  for (const auto& channel : normalised.data_)
    for (const auto& row : channel)
      for (float v : row)
        EXPECT_TRUE(v == 0.75f || v == -3.0f);
  EXPECT_EQ(norm({&zero}, 1).data_[1][3][5], -3.0f);

  Tensor three({3, 1, 2});
  EXPECT_THROW(norm({&three}, 1), std::out_of_range);  // no weight for channel 2
}

TEST(Conv, ShapesAndKnownValues) {
  const ConvWeights ones(1, {std::vector<std::vector<float>>(3, std::vector<float>(3, 1.0f))});
  const std::vector<float> zero = {0.0f};
  Conv same(ones, zero, Nonlinearities::None, true, {1, 1});
  Tensor in(Data{{{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}});
  EXPECT_EQ(same({&in}, 1).data_, (Data{{{4, 6, 4}, {6, 9, 6}, {4, 6, 4}}}));

  const ConvWeights row5 = RandomKernel(2, 1, 1, 5, 1);
  const std::vector<float> bias2 = {0.1f, 0.2f};
  Conv padded(row5, bias2, Nonlinearities::None, true, {1, 1});
  EXPECT_EQ(padded.padding_, (std::vector<int>{0, 2}));
  Tensor ten({1, 10, 10});
  EXPECT_EQ(padded.OutputShape({&ten}), (std::vector<int>{2, 10, 10}));
  Conv valid(row5, bias2, Nonlinearities::None, false, {1, 1});
  EXPECT_EQ(valid.OutputShape({&ten}), (std::vector<int>{2, 10, 6}));

  Conv strided(ones, zero, Nonlinearities::None, true, {2, 2});
  const Tensor five = RandomTensor({1, 5, 5}, 2);
  const Tensor s = strided({&five}, 1);
  ASSERT_EQ(s.shape_, (std::vector<int>{1, 3, 3}));
  float corner = 0.0f;  // rows 0-1, columns 0-1, in the cell's own order
  for (int r = 0; r < 2; ++r)
    for (int q = 0; q < 2; ++q)
      corner = 1.0f * five.data_[0][r][q] + corner;
  EXPECT_EQ(s.data_[0][0][0], corner);
}

TEST(Conv, ReadsTheKernelValuesAtEveryCall) {
  ConvWeights kernel = RandomKernel(1, 1, 1, 1, 3);
  std::vector<float> bias = {0.0f};
  kernel[0][0][0][0] = 2.0f;
  Conv conv(kernel, bias, Nonlinearities::None, true, {1, 1});
  Tensor in(Data{{{1.5f}}});
  EXPECT_EQ(conv({&in}, 1).data_[0][0][0], 3.0f);
  kernel[0][0][0][0] = -1.0f;
  bias[0] = 0.25f;
  EXPECT_EQ(conv({&in}, 1).data_[0][0][0], -1.25f);
  Conv copy = conv;  // a copy refers to the same containers
  kernel[0][0][0][0] = 4.0f;
  EXPECT_EQ(copy({&in}, 1).data_[0][0][0], 6.25f);
}

TEST(Conv, BlocksNormaliseThenConvolveThenSquash) {
  const ConvWeights tap(1, {{{1.0f}}});
  const std::vector<float> bias = {-2.0f};
  // Batch norm with scale 1, shift 0 keeps the input 0; the convolution yields -2; Relu gives 0.
  ConvLayer relu({0}, {1.0f - 1e-5f}, {1}, {0}, tap, bias, Nonlinearities::Relu, true);
  Tensor zero({1, 2, 2});
  const Tensor squashed = relu({&zero}, 1);
  for (const auto& row : squashed.data_[0])
    for (float v : row)
      EXPECT_EQ(v, 0.0f);
  ConvLayer none({0}, {1.0f - 1e-5f}, {1}, {0}, tap, bias, Nonlinearities::None, true);
  EXPECT_EQ(none({&zero}, 1).data_[0][1][1], -2.0f);

  // Layer norm of an all-zero window gives its bias (0.5); then 1 * 0.5 - 2 and Sigmoid.
  ConvLayerNorm sigmoid({3.0f}, {0.5f}, tap, bias, Nonlinearities::Sigmoid, true);
  EXPECT_EQ(sigmoid({&zero}, 1).data_[0][0][0], Squash::Sigmoid(-1.5f));
}

struct Geometry {
  int out, in, kh, kw, h, w;
  bool same;
  int sh, sw;
};

TEST(Conv, FastKernelEqualsTheCellByCellLoopsBitForBit) {
  const Geometry cases[] = {
      {3, 1, 7, 1, 20, 30, true, 1, 1},
      {4, 3, 1, 7, 12, 25, true, 1, 1},
      {2, 3, 5, 1, 9, 8, true, 1, 1},
      {2, 4, 1, 45, 6, 50, true, 1, 1},
      {2, 2, 3, 3, 11, 13, true, 2, 2},
      {2, 2, 4, 2, 9, 10, true, 1, 1},
      {3, 2, 3, 5, 10, 12, false, 1, 1},
      {2, 2, 3, 3, 10, 11, false, 3, 2},
      {2, 1, 9, 1, 4, 6, true, 1, 1},  // kernel longer than the input
      {2, 2, 1, 5, 3, 2, true, 1, 3},
      {2, 3, 1, 9, 3, 180, true, 1, 1},
      {2, 2, 3, 1, 4, 127, true, 1, 1},
      // Groups of five channels with a remainder of one to four, over tiles of every vector
      // width: widths one short of, at and one past a tile, kernels wider than a tile, and
      // borders that reach into the second tile.
      {5, 3, 1, 7, 3, 181, true, 1, 1},
      {6, 2, 9, 1, 12, 100, true, 1, 1},
      {7, 4, 3, 3, 5, 77, true, 1, 1},
      {9, 2, 1, 5, 2, 45, false, 1, 1},
      {8, 3, 1, 9, 2, 15, true, 1, 1},
      {11, 2, 1, 9, 2, 16, true, 1, 1},
      {4, 5, 1, 11, 2, 33, true, 1, 1},
      {3, 2, 1, 45, 2, 31, true, 1, 1},
      {10, 3, 5, 1, 7, 17, true, 1, 1},
      {12, 1, 7, 1, 9, 64, true, 1, 1},
      {2, 3, 1, 45, 2, 180, true, 1, 1},
      {2, 2, 1, 45, 2, 10, true, 1, 1},  // most kernel columns outside every lane
      {6, 2, 3, 7, 6, 40, false, 1, 1},
      {5, 2, 3, 3, 9, 23, true, 2, 1},  // row stride on the tiled path
      // Groups of six with sizes balanced to five and four, and single channels on wide tiles.
      {13, 2, 1, 3, 2, 40, true, 1, 1},
      {1, 3, 1, 9, 3, 70, true, 1, 1},
  };
  unsigned seed = 100;
  for (const Geometry& g : cases) {
    const ConvWeights kernel = RandomKernel(g.out, g.in, g.kh, g.kw, ++seed);
    const std::vector<float> bias = RandomVector(g.out, ++seed, -1, 1);
    Conv conv(kernel, bias, Nonlinearities::Tanh, g.same, {g.sh, g.sw});
    const Tensor in = RandomTensor({g.in, g.h, g.w}, ++seed);
    const Tensor expected = straight::Conv(conv, in);
    SCOPED_TRACE(std::to_string(g.out) + "x" + std::to_string(g.in) + "x" + std::to_string(g.kh) +
                 "x" + std::to_string(g.kw) + " on " + std::to_string(g.w) + " columns");
    // Every vector width the processor has gives the same bits, on one thread and on several.
    for (simd::Isa isa : {simd::Isa::kAvx512, simd::Isa::kAvx2, simd::Isa::kSse}) {
      simd::LimitIsa(isa);
      EXPECT_EQ(Bits(expected), Bits(conv({&in}, 1))) << static_cast<int>(simd::ActiveIsa());
      EXPECT_EQ(Bits(expected), Bits(conv({&in}, 3))) << static_cast<int>(simd::ActiveIsa());
    }
    simd::LimitIsa(simd::Isa::kAvx512);
  }
}

TEST(Conv, TapsOutsideTheInputAddNothingNotEvenAZero) {
  // A bias of -0 plus products -0 (positive weights times -0) stays -0; adding the +0 product
  // of a zero padding would make it +0. Every border cell must keep -0.
  ConvWeights kernel = RandomKernel(3, 2, 3, 9, 5);
  for (auto& a : kernel)
    for (auto& b : a)
      for (auto& c : b)
        for (float& v : c)
          v = std::fabs(v) + 0.1f;
  const std::vector<float> bias(3, -0.0f);
  Conv conv(kernel, bias, Nonlinearities::None, true, {1, 1});
  Tensor in({2, 4, 40});
  for (auto& channel : in.data_)
    for (auto& row : channel)
      for (float& v : row)
        v = -0.0f;
  const Tensor out = conv({&in}, 1);
  EXPECT_EQ(Bits(straight::Conv(conv, in)), Bits(out));
  EXPECT_TRUE(std::signbit(out.data_[1][0][0]) && std::signbit(out.data_[2][3][39]));
}

// A block computed in one go normalises the input as it pads it, a band of output rows at a
// time, and squashes as it stores: the bits of the call operator, over an output that held
// other values and another shape, leaving the input as it was.
TEST(Conv, BlockComputedInOneGoEqualsTheCallOperatorBitForBit) {
  struct Case {
    int out, in, kh, kw, h, w;
    Nonlinearities nonlinearity;
  };
  const Case cases[] = {
      {5, 3, 9, 1, 40, 30, Nonlinearities::Relu},  // bands of rows that overlap in the input
      {6, 4, 1, 9, 33, 50, Nonlinearities::None},  // a short last band
      {2, 5, 1, 45, 3, 60, Nonlinearities::Sigmoid},
      {3, 2, 5, 1, 16, 20, Nonlinearities::Tanh},  // exactly one band
      {4, 3, 3, 3, 17, 18, Nonlinearities::Softmax},
      // Tiles that go from the registers to the output, wide ones for one or two channels.
      {1, 4, 1, 9, 5, 70, Nonlinearities::Relu},
      {2, 3, 3, 1, 6, 64, Nonlinearities::None},
      {7, 2, 1, 5, 4, 33, Nonlinearities::Relu},
  };
  unsigned seed = 300;
  LayerScratch scratch;  // buffers kept from case to case, whatever their sizes
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kh) + "x" + std::to_string(c.kw) + " on " + std::to_string(c.h) +
                 " rows");
    const ConvWeights kernel = RandomKernel(c.out, c.in, c.kh, c.kw, ++seed);
    const std::vector<float> bias = RandomVector(c.out, ++seed, -1, 1);
    const std::vector<float> mean = RandomVector(c.in, ++seed, -0.5f, 0.5f),
                             var = RandomVector(c.in, ++seed, 0.2f, 2.0f),
                             weight = RandomVector(c.in, ++seed, 0.5f, 1.5f),
                             shift = RandomVector(c.in, ++seed, -0.3f, 0.3f);
    ConvLayer block(mean, var, weight, shift, kernel, bias, c.nonlinearity, true);
    const unsigned x_seed = ++seed;
    const Tensor x = RandomTensor({c.in, c.h, c.w}, x_seed);
    const Tensor expected = block({&x}, 1);
    Tensor out = RandomTensor({c.out + 1, 2, 3}, ++seed);
    for (int pass = 0; pass < 2; ++pass) {  // and again over the output of the first pass
      block.Compute(x, &out, pass == 0 ? nullptr : &scratch);
      EXPECT_EQ(out.shape_, expected.shape_);
      EXPECT_EQ(Bits(out), Bits(expected));
    }
    EXPECT_EQ(Bits(x), Bits(RandomTensor({c.in, c.h, c.w}, x_seed)));
    // The first channels alone are those channels of the whole output.
    const int first = (c.out + 1) / 2;
    block.Compute(x, &out, &scratch, first);
    Tensor expected_first = expected;
    expected_first.data_.resize(first);
    expected_first.shape_[0] = first;
    EXPECT_EQ(out.shape_, expected_first.shape_);
    EXPECT_EQ(Bits(out), Bits(expected_first));

    // Some output rows, from an input that holds only the rows their windows read.
    const int a = c.h / 3, b = std::min(c.h, a + 5), lo = std::max(0, a - c.kh / 2);
    const int hi = std::min(c.h, b - 1 + c.kh - c.kh / 2);
    Tensor held({c.in, hi - lo, c.w});
    for (int i = 0; i < c.in; ++i)
      for (int r = lo; r < hi; ++r)
        held.data_[i][r - lo] = x.data_[i][r];
    Tensor rows = RandomTensor({c.out, b - a, c.w}, ++seed);
    block.conv_.CalculateRows(held, lo, c.h, a, &rows, &block.batch_norm_, false, &scratch);
    block.conv_.SquashOutput(&rows);
    for (int o = 0; o < c.out; ++o)
      for (int r = a; r < b; ++r)
        EXPECT_EQ(FloatBits(rows.data_[o][r - a]), FloatBits(expected.data_[o][r]));
  }
}

TEST(ConvDeathTest, InputMustMatchTheKernel) {
  const ConvWeights kernel = RandomKernel(2, 3, 3, 3, 1);
  const std::vector<float> bias = {0, 0};
  Conv conv(kernel, bias, Nonlinearities::None, true, {1, 1});
  Tensor two({2, 4, 4});
  EXPECT_DEATH(conv({&two}, 1), "kernel_shape_");
  Tensor three({3, 4, 4});
  EXPECT_DEATH(conv({&three, &three}, 1), "inputs.size\\(\\) == 1");
  Conv zero_stride(kernel, bias, Nonlinearities::None, true, {0, 1});
  EXPECT_DEATH(zero_stride({&three}, 1), "strides_");
}

}  // namespace
