#include "nn/nn/FFTConv.h"

#include <algorithm>
#include <cstring>

#include "core/Check.h"
#include "nn/nn/FftrPlan.h"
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
using simd::Float16;
using simd::Float4;
using simd::Float8;
using simd::LoadVector;

// One line's products for a group of output channels: input channel i's spectrum at
// line + i * stride, the kernel spectrum of (group channel g, input channel i) at
// weights + g * channel_stride + i * stride, each bins real parts followed by bins imaginary
// parts; channel g's sums go to acc + g * 2 * bins, laid out the same way.
struct SpectrumBlock {
  const float* line;
  const float* weights;
  size_t stride, channel_stride;
  int bins, in_channels;
  float* acc;
};

constexpr int kMaxGroup = 4;  // 4 x 2 accumulators, the input's two parts and the kernel's fit

// Accumulates vectors of bins over the input channels, in ascending order, for kGroup channels
// that share every load of the input spectrum; returns the first bin not covered.
template <class V, int kGroup>
__attribute__((always_inline)) inline int AccumulateBins(const SpectrumBlock& b) {
  constexpr int kLanes = sizeof(V) / sizeof(float);
  int j0 = 0;
  for (; j0 + kLanes <= b.bins; j0 += kLanes) {
    V a_re[kGroup] = {}, a_im[kGroup] = {};
    const float* x = b.line + j0;
    const float* s = b.weights + j0;
    for (int i = 0; i < b.in_channels; ++i, x += b.stride, s += b.stride) {
      const V xr = LoadVector<V>(x), xi = LoadVector<V>(x + b.bins);
      for (int g = 0; g < kGroup; ++g) {
        const float* sg = s + g * b.channel_stride;
        const V sr = LoadVector<V>(sg), si = LoadVector<V>(sg + b.bins);
        a_im[g] = ((xi * sr) + (si * xr)) + a_im[g];
        a_re[g] = ((xr * sr) + a_re[g]) - (xi * si);
      }
    }
    for (int g = 0; g < kGroup; ++g) {
      float* acc = b.acc + g * 2 * static_cast<size_t>(b.bins);
      std::memcpy(acc + j0, &a_re[g], sizeof(V));
      std::memcpy(acc + b.bins + j0, &a_im[g], sizeof(V));
    }
  }
  return j0;
}

template <class V>
__attribute__((always_inline)) inline int AccumulateGroup(const SpectrumBlock& b, int group) {
  switch (group) {
    case 4:
      return AccumulateBins<V, 4>(b);
    case 3:
      return AccumulateBins<V, 3>(b);
    case 2:
      return AccumulateBins<V, 2>(b);
    default:
      return AccumulateBins<V, 1>(b);
  }
}

int AccumulateBinsSse(const SpectrumBlock& b, int group) {
  return AccumulateGroup<Float4>(b, group);
}

__attribute__((target("avx2"))) int AccumulateBinsAvx2(const SpectrumBlock& b, int group) {
  return AccumulateGroup<Float8>(b, group);
}

__attribute__((target("avx512f"))) int AccumulateBinsAvx512(const SpectrumBlock& b, int group) {
  return AccumulateGroup<Float16>(b, group);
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

void FFTConv::LoadLine(const Tensor& input, int i, int l, float* x) const {
  ZeroReals(x, fft_size_);
  const auto& channel = input.data_[i];
  float* line = x + input_offset_;
  if (kernel_along_rows_) {
    const int length = input.shape_[1];
    for (int t = 0; t < length; ++t)
      line[t] = channel[t][l];
  } else {
    std::copy(channel[l].begin(), channel[l].end(), line);
  }
}

void FFTConv::StoreLine(const float* y, int o, int l, int line_length, Tensor* output) const {
  const int n = fft_size_;
  const float scale = static_cast<float>(n);
  const float bias = (*bias_)[o];
  // Position t of the same-size result sits at (t + s) mod n, s < 0.
  const int s = (1 - line_length) / 2 - 1;
  // Valid mode keeps the positions whose window lies wholly inside the line.
  const int first = same_padding_ ? 0 : (kernel_length_ - 1) / 2;
  const int count = same_padding_ ? line_length : line_length + 1 - kernel_length_;
  auto& out = output->data_[o];
  for (int p = 0; p < count; ++p) {
    int index = first + p + s;
    if (index < 0)
      index += n;
    const float value = bias + y[index] / scale;
    if (kernel_along_rows_)
      out[p][l] = value;
    else
      out[l][p] = value;
  }
}

const float* FFTConv::WeightSpectrum(int o, int i) const {
  return weight_ffts_->values.data() + (static_cast<size_t>(o) * kernel_shape_[1] + i) * 2 * Bins();
}

const float* FFTConv::InputSpectrum(int i, int l) const {
  return input_ffts_.data() +
         (static_cast<size_t>(l - first_line_) * kernel_shape_[1] + i) * 2 * Bins();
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
  std::vector<float>().swap(input_ffts_);
  all_lines_ = false;
  std::vector<float> taps;
  taps.reserve(static_cast<size_t>(out_channels) * in_channels * kernel_length_);
  for (int o = 0; o < out_channels; ++o)
    for (int i = 0; i < in_channels; ++i) {
      const auto& plane = (*weights_)[o][i];
      for (int t = 0; t < kernel_length_; ++t)
        taps.push_back(kernel_along_rows_ ? plane[t][0] : plane[0][t]);
    }

  // The first copy to need spectra for these taps and this length makes them; the others wait
  // and read the same ones.
  std::lock_guard<std::mutex> lock(shared_->mutex);
  const std::shared_ptr<const KernelSpectra>& current = shared_->spectra;
  if (current && current->fft_size == n && current->taps == taps) {
    weight_ffts_ = current;
    return shape;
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
  made->taps = std::move(taps);
  shared_->spectra = made;
  weight_ffts_ = std::move(made);
  return shape;
}

void FFTConv::TransformLines(const Tensor& input, int first, int last, const FftrPlan& forward) {
  const int in_channels = kernel_shape_[1];
  const int bins = Bins();
  std::vector<float> x(fft_size_);
  std::vector<kiss_fft_cpx> spectrum(bins);
  first_line_ = first;
  input_ffts_.resize(static_cast<size_t>(in_channels) * (last - first) * 2 * bins);
  for (int i = 0; i < in_channels; ++i)
    for (int l = first; l < last; ++l) {
      LoadLine(input, i, l, x.data());
      kiss_fftr(forward.get(), x.data(), spectrum.data());
      SplitSpectrum(
          spectrum.data(), bins,
          input_ffts_.data() + (static_cast<size_t>(l - first) * in_channels + i) * 2 * bins);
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
  const FftrPlan inverse(fft_size_, true);
  if (all_lines_) {
    CalculateLines(input, first, count, 0, lines_, inverse, output);
    return;
  }
  // Every output channel of a few lines before the next lines: the spectra of all lines are
  // never held at once, and those of the few stay in the cache.
  const FftrPlan forward(fft_size_, false);
  for (int l0 = 0; l0 < lines_; l0 += kLinesPerStep) {
    const int l1 = std::min(lines_, l0 + kLinesPerStep);
    TransformLines(input, l0, l1, forward);
    CalculateLines(input, first, count, l0, l1, inverse, output);
  }
}

void FFTConv::CalculateLines(const Tensor& input, int first_channel, int count, int first, int last,
                             const FftrPlan& inverse, Tensor* output) const {
  const int in_channels = kernel_shape_[1];
  const int bins = Bins();
  const int length = kernel_along_rows_ ? input.shape_[1] : input.shape_[2];
  IVC_CHECK(first >= first_line_ && input_ffts_.size() >= static_cast<size_t>(in_channels) *
                                                              (last - first_line_) * 2 * bins);

  std::vector<float> acc(kMaxGroup * 2 * static_cast<size_t>(bins));
  std::vector<kiss_fft_cpx> packed(bins);
  std::vector<float> y(fft_size_);

  const size_t stride = 2 * static_cast<size_t>(bins);  // from one input channel to the next
  const simd::Isa isa = simd::ActiveIsa();
  int (*const accumulate)(const SpectrumBlock&, int) =
      isa == simd::Isa::kAvx512 ? AccumulateBinsAvx512
      : isa == simd::Isa::kAvx2 ? AccumulateBinsAvx2
                                : AccumulateBinsSse;
  // A group of output channels shares every load of an input line's spectra, each line's
  // spectra and the group's kernel spectra staying in the cache while the group's lines are
  // made.
  for (int o0 = first_channel; o0 < first_channel + count; o0 += kMaxGroup) {
    const int group = std::min(kMaxGroup, first_channel + count - o0);
    const float* weights = WeightSpectrum(o0, 0);
    for (int l = first; l < last; ++l) {
      const float* line = InputSpectrum(0, l);
      // Bins in blocks accumulate in registers over the input channels; the tail bin by bin.
      const SpectrumBlock block{line, weights,     stride,    stride * in_channels,
                                bins, in_channels, acc.data()};
      const int j0 = accumulate(block, group);
      for (int g = 0; g < group; ++g) {
        float* acc_re = acc.data() + g * stride;
        float* acc_im = acc_re + bins;
        for (int j = j0; j < bins; ++j) {
          float re = 0.0f, im = 0.0f;
          const float* x = line;
          const float* s = weights + g * stride * in_channels;
          for (int i = 0; i < in_channels; ++i, x += stride, s += stride) {
            const float xr = x[j], xi = x[bins + j], sr = s[j], si = s[bins + j];
            im = ((xi * sr) + (si * xr)) + im;
            re = ((xr * sr) + re) - (xi * si);
          }
          acc_re[j] = re;
          acc_im[j] = im;
        }
        for (int j = 0; j < bins; ++j) {
          packed[j].r = acc_re[j];
          packed[j].i = acc_im[j];
        }
        kiss_fftri(inverse.get(), packed.data(), y.data());
        StoreLine(y.data(), o0 + g, l, length, output);
      }
    }
  }
}

void FFTConv::FinishCall() {
  // The input spectra belong to this call only; the kernel spectra stay until the next call.
  std::vector<float>().swap(input_ffts_);
  all_lines_ = false;
}
