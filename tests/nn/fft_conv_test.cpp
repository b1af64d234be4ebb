#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

#include "nn/nn/ConvLayer.h"
#include "nn/nn/FFTConvLayer.h"
#include "nn/nn/FftrPlan.h"
#include "nn/nn/LayerScratch.h"
#include "nn/nn/Simd.h"
#include "nn/nn/StraightLayers.h"
#include "test_tensors.h"

namespace {

using Data = std::vector<std::vector<std::vector<float>>>;
using Squash::Nonlinearities;

TEST(FFTConv, NextPowerOfTwo) {
  const std::pair<int, int> cases[] = {{1, 1}, {2, 2}, {3, 4}, {108, 128}, {128, 128}, {190, 256}};
  for (const auto& [x, expect] : cases)
    EXPECT_EQ(NextPowerOfTwo(x), expect) << x;
}

TEST(FFTConv, TransformLengthAndOffsetsFollowTheInput) {
  struct Case {
    int kh, kw;
    std::vector<int> in;
    int n, kernel_offset, input_offset;
    bool along_rows;
  };
  const Case cases[] = {
      {21, 1, {3, 88, 180}, 128, 53, 20, true}, {1, 11, {3, 88, 180}, 256, 122, 38, false},
      {31, 1, {3, 88, 180}, 128, 48, 20, true}, {41, 1, {3, 88, 180}, 128, 43, 20, true},
      {1, 1, {3, 4, 1}, 2, 0, 0, false},  // a real transform needs at least 2 points
  };
  for (const Case& c : cases) {
    const ConvWeights kernel = RandomKernel(2, 3, c.kh, c.kw, 1);
    const std::vector<float> bias = {0, 0};
    FFTConv conv(kernel, bias, Nonlinearities::None, true);
    const Tensor in(c.in);
    EXPECT_EQ(conv.OutputShape({&in}), (std::vector<int>{2, c.in[1], c.in[2]}));
    EXPECT_EQ(conv.fft_size_, c.n);
    EXPECT_EQ(conv.kernel_offset_, c.kernel_offset);
    EXPECT_EQ(conv.input_offset_, c.input_offset);
    EXPECT_EQ(conv.kernel_along_rows_, c.along_rows);
    EXPECT_EQ(conv.kernel_length_, std::max(c.kh, c.kw));
  }
}

TEST(FFTConv, SingleTapAndImpulseResponse) {
  const ConvWeights two(1, {{{2.0f}}});
  const std::vector<float> one = {1.0f};
  FFTConv scale(two, one, Nonlinearities::None, true);
  const Tensor in = RandomTensor({1, 5, 6}, 4);
  const Tensor out = scale({&in}, 1);
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 6; ++c)
      EXPECT_NEAR(out.data_[0][r][c], 2.0f * in.data_[0][r][c] + 1.0f, 1e-5);

  // One input channel, a line that is 0 but for a 1 at t0: output t is bias + w[t0 - t + 3].
  const int k = 7, length = 20, t0 = 9;
  const ConvWeights taps = RandomKernel(1, 1, k, 1, 5);
  const std::vector<float> bias = {0.5f};
  FFTConv impulse(taps, bias, Nonlinearities::None, true);
  Tensor line({1, length, 1});
  line.data_[0][t0][0] = 1.0f;
  const Tensor response = impulse({&line}, 1);
  for (int t = 0; t < length; ++t) {
    const int tap = t0 - t + (k - 1) / 2;
    const float expect = tap >= 0 && tap < k ? bias[0] + taps[0][0][tap][0] : bias[0];
    EXPECT_NEAR(response.data_[0][t][0], expect, 1e-6) << t;
  }
}

// Largest |a - b| over largest |b|.
double RelativeError(const Tensor& a, const Tensor& b) {
  double diff = 0.0, peak = 0.0;
  for (size_t c = 0; c < b.data_.size(); ++c)
    for (size_t r = 0; r < b.data_[c].size(); ++r)
      for (size_t q = 0; q < b.data_[c][r].size(); ++q) {
        diff = std::max(diff, std::abs(double(a.data_[c][r][q]) - b.data_[c][r][q]));
        peak = std::max(peak, std::abs(double(b.data_[c][r][q])));
      }
  return diff / peak;
}

struct Geometry {
  int kh, kw, h, w;
};

// Every FFT layer of the note network (21x1, 31x1, 41x1, 1x11) and a few short kernels, on lines
// whose lengths lie at and just past a power of two and at the network's 88 x 180.
const Geometry kGeometries[] = {
    {21, 1, 88, 6},  {31, 1, 88, 5},  {41, 1, 88, 4},  {1, 11, 5, 180}, {21, 1, 64, 3},
    {21, 1, 65, 3},  {31, 1, 128, 2}, {41, 1, 129, 2}, {1, 11, 4, 64},  {1, 11, 3, 65},
    {1, 11, 2, 128}, {1, 11, 2, 129}, {41, 1, 30, 2},  {5, 1, 16, 3},   {1, 3, 2, 17},
};

TEST(FFTConv, EqualsTheDirectConvolution) {
  unsigned seed = 40;
  for (const Geometry& g : kGeometries) {
    const int out = 3, in = 4;
    const ConvWeights kernel = RandomKernel(out, in, g.kh, g.kw, ++seed);
    const std::vector<float> bias = RandomVector(out, ++seed, -1, 1);
    const Tensor x = RandomTensor({in, g.h, g.w}, ++seed);
    FFTConv fft(kernel, bias, Nonlinearities::None, true);
    Conv direct(kernel, bias, Nonlinearities::None, true, {1, 1});
    const Tensor expect = direct({&x}, 1);
    const Tensor got = fft({&x}, 1);
    ASSERT_EQ(got.shape_, expect.shape_);
    EXPECT_LE(RelativeError(got, expect), 1e-5)
        << g.kh << "x" << g.kw << " on " << g.h << "x" << g.w;

    // Valid mode keeps the positions whose window lies inside the line.
    if (g.kh > g.h || g.kw > g.w)
      continue;
    FFTConv fft_valid(kernel, bias, Nonlinearities::None, false);
    Conv direct_valid(kernel, bias, Nonlinearities::None, false, {1, 1});
    const Tensor expect_valid = direct_valid({&x}, 1);
    const Tensor got_valid = fft_valid({&x}, 1);
    ASSERT_EQ(got_valid.shape_, expect_valid.shape_);
    EXPECT_LE(RelativeError(got_valid, expect_valid), 1e-5);
  }
}

TEST(FFTConv, SharedSpectraGiveTheStraightforwardResultBitForBit) {
  unsigned seed = 70;
  // Groups of four output channels with a remainder of one and of three; line counts that fill
  // groups of eight lines and that leave some over; valid mode as well as same padding. The
  // 40 x 17 input has lines along the rows in whole groups of eight and a line over, and rows
  // that fill blocks of eight on both sides of the wrap of the transform and leave some over.
  for (int out : {5, 7})
    for (const Geometry& g : {kGeometries[0], kGeometries[3], kGeometries[5], kGeometries[11],
                              kGeometries[13], Geometry{21, 1, 40, 17}})
      for (bool same : {true, false}) {
        const ConvWeights kernel = RandomKernel(out, 3, g.kh, g.kw, ++seed);
        const std::vector<float> bias = RandomVector(out, ++seed, -1, 1);
        const Tensor x = RandomTensor({3, g.h, g.w}, ++seed);
        FFTConv fft(kernel, bias, Nonlinearities::Relu, same);
        const std::vector<uint32_t> expected = Bits(straight::FFTConv(fft, x));
        // Every vector width the processor has gives the same bits, on one thread and on several.
        for (simd::Isa isa : {simd::Isa::kAvx512, simd::Isa::kAvx2, simd::Isa::kSse}) {
          simd::LimitIsa(isa);
          EXPECT_EQ(expected, Bits(fft({&x}, 1))) << g.kh << "x" << g.kw << " " << out;
          EXPECT_EQ(expected, Bits(fft({&x}, 8))) << g.kh << "x" << g.kw << " " << out;
        }
        simd::LimitIsa(simd::Isa::kAvx512);
      }
}

TEST(FFTConv, EachCallUsesItsOwnTransformLength) {
  const ConvWeights kernel = RandomKernel(2, 2, 1, 11, 9);
  const std::vector<float> bias = {0.1f, -0.1f};
  FFTConv fft(kernel, bias, Nonlinearities::None, true);
  Conv direct(kernel, bias, Nonlinearities::None, true, {1, 1});
  const Tensor longer = RandomTensor({2, 3, 150}, 1), shorter = RandomTensor({2, 4, 20}, 2);
  EXPECT_LE(RelativeError(fft({&longer}, 2), direct({&longer}, 1)), 1e-5);
  EXPECT_EQ(fft.fft_size_, 256);
  EXPECT_LE(RelativeError(fft({&shorter}, 2), direct({&shorter}, 1)), 1e-5);
  EXPECT_EQ(fft.fft_size_, 32);
  EXPECT_LE(RelativeError(fft({&longer}, 1), direct({&longer}, 1)), 1e-5);
}

TEST(FFTConv, CopiesShareKernelSpectraUntilAKernelValueChanges) {
  ConvWeights kernel = RandomKernel(3, 2, 9, 1, 31);
  const std::vector<float> bias = RandomVector(3, 32, -1, 1);
  FFTConv fft(kernel, bias, Nonlinearities::None, true);
  const Tensor x = RandomTensor({2, 30, 5}, 33);
  const Tensor first = fft({&x}, 1);
  FFTConv copy = fft;  // another worker's copy of the network
  EXPECT_EQ(copy({&x}, 1).data_, first.data_);
  EXPECT_EQ(copy.WeightSpectrum(2, 1), fft.WeightSpectrum(2, 1));  // one set, not two

  // A changed tap is seen by the next call of every copy, as by the direct form.
  kernel[2][1][4][0] += 0.5f;
  const Tensor changed = copy({&x}, 1);
  EXPECT_NE(changed.data_, first.data_);
  EXPECT_EQ(changed.data_, straight::FFTConv(fft, x).data_);
  EXPECT_EQ(fft({&x}, 1).data_, changed.data_);
}

TEST(FFTConv, BlockNormalisesThenConvolves) {
  const ConvWeights kernel = RandomKernel(3, 2, 21, 1, 12);
  const std::vector<float> bias = RandomVector(3, 13, -1, 1);
  const std::vector<float> mean = {0.2f, -0.4f}, var = {1.5f, 0.3f}, w = {0.9f, 1.1f},
                           b = {0.0f, 0.3f};
  FFTConvLayer block(mean, var, w, b, kernel, bias, Nonlinearities::Relu, true);
  ConvLayer reference(mean, var, w, b, kernel, bias, Nonlinearities::Relu, true);
  const Tensor x = RandomTensor({2, 40, 7}, 14);
  EXPECT_LE(RelativeError(block({&x}, 4), reference({&x}, 1)), 1e-5);
  // Normalising a consumed input in place gives the same bits as normalising a copy.
  Tensor consumed = x;
  EXPECT_EQ(block(std::move(consumed), 1).data_, block({&x}, 1).data_);
  consumed = x;
  EXPECT_EQ(reference(std::move(consumed), 1).data_, reference({&x}, 1).data_);
}

// In one go the block normalises each line as it loads it and squashes as it stores: the bits of
// the call operator, over an output that held other values and another shape, also with working
// buffers left by other shapes.
TEST(FFTConv, BlockComputedInOneGoEqualsTheCallOperatorBitForBit) {
  struct Case {
    int kh, kw, h, w;
    bool same;
    Nonlinearities nonlinearity;
  };
  const Case cases[] = {
      {21, 1, 30, 11, true, Nonlinearities::Relu},  // lines along the rows
      {1, 11, 9, 45, true, Nonlinearities::None},   // along the columns
      {1, 5, 3, 20, false, Nonlinearities::Sigmoid},  {7, 1, 12, 3, true, Nonlinearities::Softmax},
      {31, 1, 40, 9, false, Nonlinearities::Sigmoid}, {1, 11, 5, 40, true, Nonlinearities::Relu},
  };
  unsigned seed = 400;
  LayerScratch scratch;  // buffers kept from case to case, whatever their sizes
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kh) + "x" + std::to_string(c.kw));
    const ConvWeights kernel = RandomKernel(6, 3, c.kh, c.kw, ++seed);
    const std::vector<float> bias = RandomVector(6, ++seed, -1, 1);
    const std::vector<float> mean = {0.2f, -0.4f, 0.0f}, var = {1.5f, 0.3f, 1.0f},
                             w = {0.9f, 1.1f, -0.7f}, b = {0.0f, 0.3f, -0.2f};
    FFTConvLayer block(mean, var, w, b, kernel, bias, c.nonlinearity, c.same);
    const Tensor x = RandomTensor({3, c.h, c.w}, ++seed);
    const Tensor expected = block({&x}, 1);
    Tensor out = RandomTensor({2, 1, 4}, ++seed);
    for (int pass = 0; pass < 2; ++pass) {
      block.Compute(x, &out, pass == 0 ? nullptr : &scratch);
      EXPECT_EQ(out.shape_, expected.shape_);
      EXPECT_EQ(Bits(out), Bits(expected));
    }
  }
}

TEST(FFTConv, PlanThatCannotBeCreatedIsOutOfMemory) {
  testing::internal::CaptureStdout();
  EXPECT_THROW(FftrPlan(3, false), std::bad_alloc);  // the library refuses odd real lengths
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Out of memory.\n");
}

TEST(FFTConvDeathTest, OnlyOneDimensionalKernels) {
  const ConvWeights square = RandomKernel(1, 1, 3, 3, 1);
  const std::vector<float> bias = {0};
  FFTConv fft(square, bias, Nonlinearities::None, true);
  Tensor in({1, 8, 8});
  EXPECT_DEATH(fft({&in}, 1), "kh == 1 \\|\\| kw == 1");
  Tensor two({2, 8, 8});
  EXPECT_DEATH(fft({&two}, 1), "in_channels");
}

}  // namespace
