#include "nn/nn/FFTConv.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "core/Check.h"
#include "nn/nn/FftrPlan.h"
#include "nn/nn/LayerScratch.h"
#include "nn/nn/Simd.h"

int NextPowerOfTwo(int x) {
  int n = 1;
  while (n < x)
    n *= 2;
  return n;
}

void ZeroReals(float* values, int n) {
  if (n > 0)
    std::fill(values, values + n, 0.0f);
}

void ZeroFft(kiss_fft_cpx* values, int n) {
  for (int i = 0; i < n; ++i)
    values[i].r = values[i].i = 0.0f;
}

// The wide-vector helpers below are always inlined into their callers, so the ABI note that GCC
// gives for 32-byte vector values never applies.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

// Bins accumulated in vector registers. Each lane is one bin and does exactly the scalar
// operations of that bin (products and sums, never fused), so results do not depend on the
// vector width.
using simd::Float4;
using simd::Float8;
using simd::LoadVector;

// The products of some lines for a group of output channels over one block of kBlock bins. The
// spectra are laid out by blocks: at x + l * line_stride, input channel i's kBlock real parts
// then its kBlock imaginary parts follow at i * 2 * kBlock, and likewise the kernel spectrum of
// (group channel g, input channel i) at w + g * channel_stride + i * 2 * kBlock, so that the
// input channels of a block are read in sequence. Channel g's sums of line l go to
// acc + g * acc_channel_stride + l * acc_line_stride, real parts there and imaginary parts
// acc_im_offset further on.
struct SpectrumBlock {
  const float* x;
  const float* w;
  size_t line_stride, channel_stride;
  float* acc;
  size_t acc_channel_stride, acc_line_stride, acc_im_offset;
  int lines, in_channels, group;
};

constexpr int kBlock = FFTConv::kBinBlock;
// 2 x 2 x 2 accumulators, two lines' input spectra and one kernel spectrum fit 16 registers.
constexpr int kMaxGroup = 2;
constexpr int kMaxLines = 2;

// Accumulates over the input channels, in ascending order, for kGroup channels and kLines lines
// from line l on: each kernel spectrum loaded serves every line, and each input spectrum every
// channel.
template <class V, int kGroup, int kLines>
__attribute__((always_inline)) inline void AccumulateLines(const SpectrumBlock& b, int l) {
  constexpr int kLanes = sizeof(V) / sizeof(float);
  static_assert(kBlock % kLanes == 0, "a block holds whole vectors");
  for (int h = 0; h < kBlock; h += kLanes) {
    V a_re[kLines][kGroup], a_im[kLines][kGroup];
    for (int q = 0; q < kLines; ++q)
      for (int g = 0; g < kGroup; ++g)
        a_re[q][g] = a_im[q][g] = V{};
    const float* x = b.x + l * b.line_stride + h;
    const float* s = b.w + h;
    for (int i = 0; i < b.in_channels; ++i, x += 2 * kBlock, s += 2 * kBlock) {
      V xr[kLines], xi[kLines];
      for (int q = 0; q < kLines; ++q) {
        xr[q] = LoadVector<V>(x + q * b.line_stride);
        xi[q] = LoadVector<V>(x + q * b.line_stride + kBlock);
      }
      for (int g = 0; g < kGroup; ++g) {
        const float* sg = s + g * b.channel_stride;
        const V sr = LoadVector<V>(sg), si = LoadVector<V>(sg + kBlock);
        for (int q = 0; q < kLines; ++q) {
          a_im[q][g] = ((xi[q] * sr) + (si * xr[q])) + a_im[q][g];
          a_re[q][g] = ((xr[q] * sr) + a_re[q][g]) - (xi[q] * si);
        }
      }
    }
    for (int q = 0; q < kLines; ++q)
      for (int g = 0; g < kGroup; ++g) {
        float* acc = b.acc + g * b.acc_channel_stride + (l + q) * b.acc_line_stride + h;
        std::memcpy(acc, &a_re[q][g], sizeof(V));
        std::memcpy(acc + b.acc_im_offset, &a_im[q][g], sizeof(V));
      }
  }
}

template <class V, int kGroup>
__attribute__((always_inline)) inline void AccumulateBins(const SpectrumBlock& b) {
  int l = 0;
  for (; l + kMaxLines <= b.lines; l += kMaxLines)
    AccumulateLines<V, kGroup, kMaxLines>(b, l);
  for (; l < b.lines; ++l)
    AccumulateLines<V, kGroup, 1>(b, l);
}

template <class V>
__attribute__((always_inline)) inline void AccumulateGroup(const SpectrumBlock& b) {
  if (b.group == 2)
    return AccumulateBins<V, 2>(b);
  return AccumulateBins<V, 1>(b);
}

void AccumulateBinsSse(const SpectrumBlock& b) {
  AccumulateGroup<Float4>(b);
}

// A block is one vector of eight bins, also where the processor has wider ones.
__attribute__((target("avx2"))) void AccumulateBinsAvx2(const SpectrumBlock& b) {
  AccumulateGroup<Float8>(b);
}

// The whole blocks of BlockSpectrum: eight interleaved bins split into their real and
// imaginary parts in registers. Returns the blocks done.
__attribute__((target("avx2"))) int BlockSpectrumAvx2(const kiss_fft_cpx* spectrum, int bins,
                                                      size_t block_stride, float* target) {
  static_assert(kBlock == 8 && sizeof(kiss_fft_cpx) == 2 * sizeof(float), "eight bins a vector");
  const float* values = reinterpret_cast<const float*>(spectrum);
  int k = 0;
  for (; (k + 1) * kBlock <= bins; ++k) {
    const __m256 a = _mm256_loadu_ps(values + 2 * k * kBlock);      // r0 i0 r1 i1 | r2 i2 r3 i3
    const __m256 b = _mm256_loadu_ps(values + 2 * k * kBlock + 8);  // r4 i4 r5 i5 | r6 i6 r7 i7
    const __m256 re =
        _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));  // r0 r1 r4 r5 | r2 r3 r6 r7
    const __m256 im = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
    float* block = target + k * block_stride;
    _mm256_storeu_ps(block, _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(re),
                                                                   _MM_SHUFFLE(3, 1, 2, 0))));
    _mm256_storeu_ps(block + kBlock, _mm256_castpd_ps(_mm256_permute4x64_pd(
                                         _mm256_castps_pd(im), _MM_SHUFFLE(3, 1, 2, 0))));
  }
  return k;
}

// Real parts re and imaginary parts im of bins values interleaved into spectrum, eight at a
// time in registers; returns the bins done (whole groups of eight).
__attribute__((target("avx2"))) int InterleaveAvx2(const float* re, const float* im, int bins,
                                                   kiss_fft_cpx* spectrum) {
  float* values = reinterpret_cast<float*>(spectrum);
  int j = 0;
  for (; j + 8 <= bins; j += 8) {
    const __m256 r = _mm256_loadu_ps(re + j), i = _mm256_loadu_ps(im + j);
    const __m256 low = _mm256_unpacklo_ps(r, i);   // r0 i0 r1 i1 | r4 i4 r5 i5
    const __m256 high = _mm256_unpackhi_ps(r, i);  // r2 i2 r3 i3 | r6 i6 r7 i7
    _mm256_storeu_ps(values + 2 * j, _mm256_permute2f128_ps(low, high, 0x20));
    _mm256_storeu_ps(values + 2 * j + 8, _mm256_permute2f128_ps(low, high, 0x31));
  }
  return j;
}

// Spectrum (bins values) into the blocked layout: block k's real parts at
// target + k * block_stride, its imaginary parts kBlock further on; bins past the end are 0.
void BlockSpectrum(const kiss_fft_cpx* spectrum, int bins, size_t block_stride, float* target) {
  const int blocks = (bins + kBlock - 1) / kBlock;
  const int done = simd::ActiveIsa() != simd::Isa::kSse
                       ? BlockSpectrumAvx2(spectrum, bins, block_stride, target)
                       : 0;
  for (int k = done; k < blocks; ++k) {
    float* re = target + k * block_stride;
    for (int j = 0; j < kBlock; ++j) {
      const int bin = k * kBlock + j;
      re[j] = bin < bins ? spectrum[bin].r : 0.0f;
      re[kBlock + j] = bin < bins ? spectrum[bin].i : 0.0f;
    }
  }
}

// Lines along the rows are columns of the tensor: eight of them are loaded and stored by blocks
// of eight rows, transposed in registers, instead of one value at a time. The values see the
// same single operations as one at a time.
constexpr int kTransposedLines = 8;

// What StoreLines applies as it stores; the transposed stores know these two.
struct Identity {
  float operator()(float v) const { return v; }
};
struct Relu {
  float operator()(float v) const { return Squash::Relu(v); }
};

__attribute__((target("avx2"), always_inline)) inline void Transpose8(__m256 r[8]) {
  const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
  const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
  const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]), t5 = _mm256_unpackhi_ps(r[4], r[5]);
  const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]), t7 = _mm256_unpackhi_ps(r[6], r[7]);
  const __m256 u0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 u1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
  const __m256 u2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 u3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
  const __m256 u4 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 u5 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(3, 2, 3, 2));
  const __m256 u6 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 u7 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(3, 2, 3, 2));
  r[0] = _mm256_permute2f128_ps(u0, u4, 0x20);
  r[1] = _mm256_permute2f128_ps(u1, u5, 0x20);
  r[2] = _mm256_permute2f128_ps(u2, u6, 0x20);
  r[3] = _mm256_permute2f128_ps(u3, u7, 0x20);
  r[4] = _mm256_permute2f128_ps(u0, u4, 0x31);
  r[5] = _mm256_permute2f128_ps(u1, u5, 0x31);
  r[6] = _mm256_permute2f128_ps(u2, u6, 0x31);
  r[7] = _mm256_permute2f128_ps(u3, u7, 0x31);
}

// Columns l0 .. l0 + 7 of the rows [0, length) of channel, each normalised as scale * v + shift
// when `normalise` says so, to the lines xs + k * n + offset (k = 0 .. 7). Returns the rows done:
// whole blocks of eight.
__attribute__((target("avx2"))) int LoadColumnsAvx2(const std::vector<std::vector<float>>& channel,
                                                    int l0, int length, size_t n, int offset,
                                                    bool normalise, float scale, float shift,
                                                    float* xs) {
  const __m256 scales = _mm256_set1_ps(scale), shifts = _mm256_set1_ps(shift);
  int t0 = 0;
  for (; t0 + 8 <= length; t0 += 8) {
    __m256 r[8];
    for (int j = 0; j < 8; ++j) {
      r[j] = _mm256_loadu_ps(channel[t0 + j].data() + l0);
      if (normalise)
        r[j] = _mm256_add_ps(_mm256_mul_ps(scales, r[j]), shifts);
    }
    Transpose8(r);
    for (int k = 0; k < 8; ++k)
      _mm256_storeu_ps(xs + k * n + offset + t0, r[k]);
  }
  return t0;
}

// Output rows [p0, p1) of the columns l0 .. l0 + 7 of out from the lines ys + k * n, position p
// of every line read at p + at_offset: bias + y * scale, through Relu when `relu` says so.
__attribute__((target("avx2"))) void StoreColumnsAvx2(const float* ys, size_t n, int p0, int p1,
                                                      int at_offset, float bias, float scale,
                                                      bool relu, int l0,
                                                      std::vector<std::vector<float>>& out) {
  const __m256 biases = _mm256_set1_ps(bias), scales = _mm256_set1_ps(scale);
  const __m256 zero = _mm256_setzero_ps();
  for (int p = p0; p < p1; p += 8) {
    __m256 r[8];
    for (int k = 0; k < 8; ++k)
      r[k] = _mm256_loadu_ps(ys + k * n + p + at_offset);
    Transpose8(r);
    for (int j = 0; j < 8; ++j) {
      __m256 v = _mm256_add_ps(biases, _mm256_mul_ps(r[j], scales));
      if (relu)  // each lane Squash::Relu: NaN and -0 give +0
        v = _mm256_and_ps(v, _mm256_cmp_ps(v, zero, _CMP_GT_OQ));
      _mm256_storeu_ps(out[p + j].data() + l0, v);
    }
  }
}

void SplitSpectrum(const kiss_fft_cpx* spectrum, int bins, float* target) {
  for (int j = 0; j < bins; ++j) {
    target[j] = spectrum[j].r;
    target[bins + j] = spectrum[j].i;
  }
}

}  // namespace

FFTConv::FFTConv(const ConvWeights& weights, const std::vector<float>& bias,
                 Squash::Nonlinearities nonlinearity, bool same_padding)
    : Layer(nonlinearity), weights_(&weights), bias_(&bias), same_padding_(same_padding) {
  IVC_CHECK(!weights.empty() && !weights[0].empty() && !weights[0][0].empty());
  kernel_shape_ = {static_cast<int>(weights.size()), static_cast<int>(weights[0].size()),
                   static_cast<int>(weights[0][0].size()),
                   static_cast<int>(weights[0][0][0].size())};
}

int FFTConv::Lines(const Tensor& input) const {
  return kernel_along_rows_ ? input.shape_[2] : input.shape_[1];
}

void FFTConv::LoadLine(const Tensor& input, int i, int l, float* x,
                       const BatchNorm* normalise) const {
  LoadLines(input, i, l, 1, x, normalise);
}

void FFTConv::LoadLines(const Tensor& input, int i, int l0, int lines, float* xs,
                        const BatchNorm* normalise) const {
  const auto& channel = input.data_[i];
  const int n = fft_size_;
  const int length = kernel_along_rows_ ? input.shape_[1] : input.shape_[2];
  for (int k = 0; k < lines; ++k) {
    float* x = xs + static_cast<size_t>(k) * n;
    std::fill(x, x + input_offset_, 0.0f);
    std::fill(x + input_offset_ + length, x + n, 0.0f);
  }
  // Normalised as the values are copied: a pass over the lines afterwards would read back
  // values from stores still in flight.
  int transposed = 0;  // rows of the lines along the rows already loaded
  if (kernel_along_rows_ && lines == kTransposedLines && simd::ActiveIsa() != simd::Isa::kSse)
    transposed = LoadColumnsAvx2(channel, l0, length, n, input_offset_, normalise != nullptr,
                                 normalise ? normalise->scale_.at(i) : 1.0f,
                                 normalise ? normalise->shift_.at(i) : 0.0f, xs);
  const auto copy = [&](auto value) {
    if (kernel_along_rows_) {
      // A row of the input at a time, its values going to every line.
      for (int t = transposed; t < length; ++t) {
        const float* row = channel[t].data() + l0;
        for (int k = 0; k < lines; ++k)
          xs[static_cast<size_t>(k) * n + input_offset_ + t] = value(row[k]);
      }
    } else {
      for (int k = 0; k < lines; ++k)
        std::transform(channel[l0 + k].begin(), channel[l0 + k].end(),
                       xs + static_cast<size_t>(k) * n + input_offset_, value);
    }
  };
  if (normalise) {
    const float scale = normalise->scale_.at(i), shift = normalise->shift_[i];
    copy([scale, shift](float v) { return scale * v + shift; });
  } else {
    copy([](float v) { return v; });
  }
}

void FFTConv::StoreLine(const float* y, int o, int l, int line_length, Tensor* output,
                        bool squash) const {
  StoreLines(y, o, l, 1, line_length, output, squash);
}

void FFTConv::StoreLines(const float* ys, int o, int l0, int lines, int line_length, Tensor* output,
                         bool squash) const {
  // Relu is applied as the values are stored: a pass over them afterwards would read back values
  // from stores still in flight, a few per row when the lines run along the rows.
  if (squash && nonlinearity_ == Squash::Nonlinearities::Relu)
    StoreValues(ys, o, l0, lines, line_length, output, Relu());
  else
    StoreValues(ys, o, l0, lines, line_length, output, Identity());
  if (!squash || nonlinearity_ == Squash::Nonlinearities::Relu)
    return;
  auto& out = output->data_[o];
  if (kernel_along_rows_) {
    for (auto& row : out)
      SquashValues(nonlinearity_, row.data() + l0, lines);
  } else {
    for (int k = 0; k < lines; ++k)
      SquashValues(nonlinearity_, out[l0 + k].data(), out[l0 + k].size());
  }
}

template <class Squashed>
void FFTConv::StoreValues(const float* ys, int o, int l0, int lines, int line_length,
                          Tensor* output, Squashed squashed) const {
  const int n = fft_size_;
  // The transform length is a power of two, so multiplying by its reciprocal is exact and gives
  // the bits of the division.
  const float inverse_scale = 1.0f / static_cast<float>(n);
  const float bias = (*bias_)[o];
  // Position t of the same-size result sits at (t + s) mod n, s < 0.
  const int s = (1 - line_length) / 2 - 1;
  // Valid mode keeps the positions whose window lies wholly inside the line.
  const int first = same_padding_ ? 0 : (kernel_length_ - 1) / 2;
  const int count = same_padding_ ? line_length : line_length + 1 - kernel_length_;
  // Positions p < wrap sit at first + p + s + n, the others at first + p + s.
  const int wrap = std::min(count, std::max(0, -(first + s)));
  auto& out = output->data_[o];
  if (!kernel_along_rows_) {
    for (int k = 0; k < lines; ++k) {
      const float* y = ys + static_cast<size_t>(k) * n;
      float* row = out[l0 + k].data();
      for (int p = 0; p < wrap; ++p)
        row[p] = squashed(bias + y[first + p + s + n] * inverse_scale);
      for (int p = wrap; p < count; ++p)
        row[p] = squashed(bias + y[first + p + s] * inverse_scale);
    }
    return;
  }
  // Lines along the rows: row p of the output takes position p of every line; blocks of eight
  // rows that do not straddle the wrap go through the registers.
  int p_begin = 0;
  if (lines == kTransposedLines && simd::ActiveIsa() != simd::Isa::kSse &&
      (std::is_same<Squashed, Identity>::value || std::is_same<Squashed, Relu>::value)) {
    const bool relu = std::is_same<Squashed, Relu>::value;
    const int wrapped = wrap / 8 * 8;
    StoreColumnsAvx2(ys, n, 0, wrapped, first + s + n, bias, inverse_scale, relu, l0, out);
    const int plain = wrap + (count - wrap) / 8 * 8;
    // The rows [wrapped, wrap) of the wrapped part are left to the loop below, which the rows
    // from `plain` on join.
    for (int p = wrapped; p < wrap; ++p) {
      float* row = out[p].data() + l0;
      for (int k = 0; k < lines; ++k)
        row[k] =
            squashed(bias + ys[static_cast<size_t>(k) * n + first + p + s + n] * inverse_scale);
    }
    StoreColumnsAvx2(ys, n, wrap, plain, first + s, bias, inverse_scale, relu, l0, out);
    p_begin = plain;
  }
  for (int p = p_begin; p < count; ++p) {
    const int at = first + p + s + (p < wrap ? n : 0);
    float* row = out[p].data() + l0;
    for (int k = 0; k < lines; ++k)
      row[k] = squashed(bias + ys[static_cast<size_t>(k) * n + at] * inverse_scale);
  }
}

const float* FFTConv::WeightSpectrum(int o, int i) const {
  return weight_ffts_->values.data() + (static_cast<size_t>(o) * kernel_shape_[1] + i) * 2 * Bins();
}

std::vector<int> FFTConv::OutputShape(const std::vector<const Tensor*>& inputs) {
  IVC_CHECK(inputs.size() == 1);
  return PrepareKernels(*inputs[0]);
}

void FFTConv::StartChannels(const std::vector<const Tensor*>& inputs, bool parallel) {
  // Threads share the spectra of every line; one thread makes them a few lines at a time.
  all_lines_ = false;
  if (parallel) {
    FftrPlan forward(fft_size_, false);
    TransformLines(*inputs[0], 0, lines_, forward);
    all_lines_ = true;
  }
}

std::vector<int> FFTConv::PrepareKernels(const Tensor& input) {
  const int out_channels = kernel_shape_[0], in_channels = kernel_shape_[1];
  const int kh = kernel_shape_[2], kw = kernel_shape_[3];
  const int h = input.shape_.at(1), w = input.shape_.at(2);
  IVC_CHECK(input.shape_.at(0) == in_channels);
  IVC_CHECK(kh == 1 || kw == 1);  // only one-dimensional kernels have a transform length
  IVC_CHECK(weights_->size() == static_cast<size_t>(out_channels) &&
            bias_->size() >= static_cast<size_t>(out_channels));
  for (const auto& per_output : *weights_) {
    IVC_CHECK(per_output.size() == static_cast<size_t>(in_channels));
    for (const auto& plane : per_output) {
      IVC_CHECK(plane.size() == static_cast<size_t>(kh));
      for (const auto& row : plane)
        IVC_CHECK(row.size() == static_cast<size_t>(kw));
    }
  }

  std::vector<int> shape = same_padding_ ? std::vector<int>{out_channels, h, w}
                                         : std::vector<int>{out_channels, h + 1 - kh, w + 1 - kw};
  IVC_CHECK(shape[1] >= 0 && shape[2] >= 0);
  int length;
  if (kh == 1) {
    kernel_along_rows_ = false;
    kernel_length_ = kw;
    length = w;
  } else {
    kernel_along_rows_ = true;
    kernel_length_ = kh;
    length = h;
  }
  // The real transform needs an even length; only a one-tap kernel on a one-value line would
  // ask for 1.
  fft_size_ = std::max(2, NextPowerOfTwo(2 * (kernel_length_ / 2) + length));
  kernel_offset_ = (fft_size_ - kernel_length_) / 2;
  input_offset_ = (fft_size_ - length) / 2;
  lines_ = Lines(input);

  const int n = fft_size_, bins = Bins();
  simd::AlignedFloats().swap(input_ffts_);
  all_lines_ = false;
  // Whether held are the taps in the order of KernelSpectra::taps, compared where they are,
  // since a copy of them for every call would be a large buffer to allocate each time.
  const auto same_taps = [&](const std::vector<float>& held) {
    if (held.size() != static_cast<size_t>(out_channels) * in_channels * kernel_length_)
      return false;
    const float* h = held.data();
    for (int o = 0; o < out_channels; ++o)
      for (int i = 0; i < in_channels; ++i, h += kernel_length_) {
        const auto& plane = (*weights_)[o][i];
        if (!kernel_along_rows_) {
          if (!std::equal(plane[0].begin(), plane[0].end(), h))
            return false;
          continue;
        }
        bool same = true;
        for (int t = 0; t < kernel_length_; ++t)
          same &= plane[t][0] == h[t];
        if (!same)
          return false;
      }
    return true;
  };
  const auto usable = [&](const std::shared_ptr<const KernelSpectra>& spectra) {
    return spectra && spectra->fft_size == n && same_taps(spectra->taps);
  };

  // The first copy to need spectra for these taps and this length makes them; the others read
  // the same ones. Spectra are never changed once shared, so they are compared outside the lock
  // and the copies of a layer running at the same time do not wait for each other's comparison.
  std::shared_ptr<const KernelSpectra> current;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    current = shared_->spectra;
  }
  if (usable(current)) {
    weight_ffts_ = std::move(current);
    return shape;
  }
  std::lock_guard<std::mutex> lock(shared_->mutex);
  if (shared_->spectra != current && usable(shared_->spectra)) {  // made meanwhile
    weight_ffts_ = shared_->spectra;
    return shape;
  }
  std::vector<float> taps;
  taps.reserve(static_cast<size_t>(out_channels) * in_channels * kernel_length_);
  for (int o = 0; o < out_channels; ++o)
    for (int i = 0; i < in_channels; ++i) {
      const auto& plane = (*weights_)[o][i];
      for (int t = 0; t < kernel_length_; ++t)
        taps.push_back(kernel_along_rows_ ? plane[t][0] : plane[0][t]);
    }
  weight_ffts_.reset();
  shared_->spectra.reset();
  auto made = std::make_shared<KernelSpectra>();
  made->fft_size = n;
  FftrPlan forward(n, false);
  std::vector<float> x(n);
  std::vector<kiss_fft_cpx> spectrum(bins);

  // Kernel spectra: the taps reversed and centred, so that the circular product is the
  // cross-correlation without wrap-around (n >= L + k - 1).
  made->values.resize(static_cast<size_t>(out_channels) * in_channels * 2 * bins);
  for (int o = 0; o < out_channels; ++o)
    for (int i = 0; i < in_channels; ++i) {
      ZeroReals(x.data(), n);
      const float* kernel =
          taps.data() + (static_cast<size_t>(o) * in_channels + i) * kernel_length_;
      for (int t = 0; t < kernel_length_; ++t)
        x[n - 1 - kernel_offset_ - t] = kernel[t];
      kiss_fftr(forward.get(), x.data(), spectrum.data());
      SplitSpectrum(spectrum.data(), bins,
                    made->values.data() + (static_cast<size_t>(o) * in_channels + i) * 2 * bins);
    }
  // The same spectra by blocks of bins for the fast products: [o][block][i][re | im][bin].
  const int blocks = Blocks();
  made->blocked.resize(static_cast<size_t>(out_channels) * blocks * in_channels * 2 * kBlock);
  for (int o = 0; o < out_channels; ++o)
    for (int i = 0; i < in_channels; ++i) {
      const float* split =
          made->values.data() + (static_cast<size_t>(o) * in_channels + i) * 2 * bins;
      for (int j = 0; j < blocks * kBlock; ++j) {
        float* block =
            made->blocked.data() +
            ((static_cast<size_t>(o) * blocks + j / kBlock) * in_channels + i) * 2 * kBlock;
        block[j % kBlock] = j < bins ? split[j] : 0.0f;
        block[kBlock + j % kBlock] = j < bins ? split[bins + j] : 0.0f;
      }
    }
  made->taps = std::move(taps);
  shared_->spectra = made;
  weight_ffts_ = std::move(made);
  return shape;
}

void FFTConv::PrefetchLines(const Tensor& input, int i, int first, int last) const {
  constexpr int kLine = 64 / sizeof(float);
  const auto& channel = input.data_[i];
  if (kernel_along_rows_) {
    for (const auto& row : channel) {
      __builtin_prefetch(row.data() + first);
      __builtin_prefetch(row.data() + last - 1);
    }
    return;
  }
  for (int l = first; l < last; ++l) {
    const float* row = channel[l].data();
    const int length = static_cast<int>(channel[l].size());
    for (int t = 0; t < length; t += kLine)
      __builtin_prefetch(row + t);
    __builtin_prefetch(row + length - 1);
  }
}

void FFTConv::TransformLines(const Tensor& input, int first, int last, const FftrPlan& forward,
                             const BatchNorm* normalise) {
  const int in_channels = kernel_shape_[1];
  const int bins = Bins(), blocks = Blocks();
  first_line_ = first;
  input_ffts_.resize(static_cast<size_t>(last - first) * blocks * in_channels * 2 * kBlock);
  const size_t block_stride = static_cast<size_t>(in_channels) * 2 * kBlock;
  std::vector<float> xs(static_cast<size_t>(last - first) * fft_size_);
  std::vector<kiss_fft_cpx> spectrum(bins);
  for (int i = 0; i < in_channels; ++i) {
    LoadLines(input, i, first, last - first, xs.data(), normalise);
    // The input was written a layer ago and has mostly left the nearer caches: a channel's
    // lines are fetched while the one before is transformed.
    if (i + 1 < in_channels)
      PrefetchLines(input, i + 1, first, last);
    for (int l = first; l < last; ++l) {
      kiss_fftr(forward.get(), xs.data() + static_cast<size_t>(l - first) * fft_size_,
                spectrum.data());
      BlockSpectrum(spectrum.data(), bins, block_stride,
                    input_ffts_.data() +
                        (static_cast<size_t>(l - first) * blocks * in_channels + i) * 2 * kBlock);
    }
  }
}

void FFTConv::CalculateChannel(const std::vector<const Tensor*>& inputs, int channel,
                               Tensor* output) {
  CalculateChannels(inputs, channel, 1, output);
}

void FFTConv::CalculateChannels(const std::vector<const Tensor*>& inputs, int first, int count,
                                Tensor* output) {
  IVC_CHECK(inputs.size() == 1);
  const Tensor& input = *inputs[0];
  IVC_CHECK(Lines(input) == lines_);
  if (all_lines_) {
    const FftrPlan inverse(fft_size_, true);
    CalculateLines(input, first, count, 0, lines_, inverse, output);
    return;
  }
  CalculateByLines(input, first, count, nullptr, false, output);
}

void FFTConv::CalculateByLines(const Tensor& input, int first, int count,
                               const BatchNorm* normalise, bool squash, Tensor* output,
                               simd::AlignedFloats* sums) {
  // Every output channel of a few lines before the next lines: the spectra of all lines are
  // never held at once, and those of the few stay in the cache.
  const FftrPlan forward(fft_size_, false), inverse(fft_size_, true);
  for (int l0 = 0; l0 < lines_; l0 += kLinesPerStep) {
    const int l1 = std::min(lines_, l0 + kLinesPerStep);
    TransformLines(input, l0, l1, forward, normalise);
    CalculateLines(input, first, count, l0, l1, inverse, output, squash, sums);
  }
}

void FFTConv::Compute(const Tensor& input, const BatchNorm* normalise, Tensor* output,
                      LayerScratch* scratch) {
  IVC_CHECK(input.MatchesShape());
  IVC_CHECK(normalise == nullptr ||
            normalise->scale_.size() >= static_cast<size_t>(kernel_shape_[1]));
  output->Resize(PrepareKernels(input));
  all_lines_ = false;
  const bool squash = nonlinearity_ != Squash::Nonlinearities::Softmax;
  // The input spectra of the steps go to the scratch's storage, and back to it afterwards.
  if (scratch)
    input_ffts_.swap(scratch->spectra);
  CalculateByLines(input, 0, kernel_shape_[0], normalise, squash, output,
                   scratch ? &scratch->sums : nullptr);
  if (scratch)
    input_ffts_.swap(scratch->spectra);
  if (!squash)
    SquashOutput(output);
}

void FFTConv::CalculateLines(const Tensor& input, int first_channel, int count, int first, int last,
                             const FftrPlan& inverse, Tensor* output, bool squash,
                             simd::AlignedFloats* sums) const {
  const int in_channels = kernel_shape_[1];
  const int bins = Bins(), blocks = Blocks();
  const int length = kernel_along_rows_ ? input.shape_[1] : input.shape_[2];
  const int lines = last - first;
  const size_t block_floats = static_cast<size_t>(in_channels) * 2 * kBlock;
  IVC_CHECK(first >= first_line_ &&
            input_ffts_.size() >= (last - first_line_) * blocks * block_floats);

  // Sums of every channel and line: [channel][line][re | im][bin], bins padded to whole blocks;
  // the products write every value before anything reads it.
  const size_t padded_bins = static_cast<size_t>(blocks) * kBlock;
  const size_t acc_size = static_cast<size_t>(count) * lines * 2 * padded_bins;
  simd::AlignedFloats local;
  if (sums == nullptr)
    sums = &local;
  if (sums->size() < acc_size)
    sums->resize(acc_size);
  float* const acc = sums->data();
  const simd::Isa isa = simd::ActiveIsa();
  void (*const accumulate)(const SpectrumBlock&) =
      isa == simd::Isa::kSse ? AccumulateBinsSse : AccumulateBinsAvx2;
  // A block of bins at a time: its kernel spectra stream by once, a group of channels' share
  // staying in the cache over the lines, and the lines' spectra stay in the cache over the
  // groups.
  for (int k = 0; k < blocks; ++k)
    for (int o0 = first_channel; o0 < first_channel + count; o0 += kMaxGroup) {
      const SpectrumBlock block{
          input_ffts_.data() + ((first - first_line_) * blocks + k) * block_floats,
          weight_ffts_->blocked.data() + (static_cast<size_t>(o0) * blocks + k) * block_floats,
          blocks * block_floats,
          blocks * block_floats,
          acc + (o0 - first_channel) * lines * 2 * padded_bins + k * kBlock,
          lines * 2 * padded_bins,
          2 * padded_bins,
          padded_bins,
          lines,
          in_channels,
          std::min(kMaxGroup, first_channel + count - o0)};
      accumulate(block);
    }

  std::vector<kiss_fft_cpx> packed(bins);
  const bool wide = isa != simd::Isa::kSse;
  // Every line of a channel transformed back before any is stored: lines along the rows are
  // stored a row of the output at a time.
  std::vector<float> ys(static_cast<size_t>(lines) * fft_size_);
  for (int o = first_channel; o < first_channel + count; ++o) {
    for (int l = first; l < last; ++l) {
      const float* re = acc + ((o - first_channel) * lines + (l - first)) * 2 * padded_bins;
      for (int j = wide ? InterleaveAvx2(re, re + padded_bins, bins, packed.data()) : 0; j < bins;
           ++j) {
        packed[j].r = re[j];
        packed[j].i = re[padded_bins + j];
      }
      kiss_fftri(inverse.get(), packed.data(),
                 ys.data() + static_cast<size_t>(l - first) * fft_size_);
    }
    StoreLines(ys.data(), o, first, lines, length, output, squash);
  }
}

void FFTConv::FinishCall() {
  // The input spectra belong to this call only; the kernel spectra stay until the next call.
  simd::AlignedFloats().swap(input_ffts_);
  all_lines_ = false;
}
