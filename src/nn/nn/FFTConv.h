#pragma once

#include <kiss_fft.h>

#include <memory>
#include <mutex>

#include "nn/nn/BatchNorm.h"
#include "nn/nn/Conv.h"
#include "nn/nn/FftrPlan.h"
#include "nn/nn/Layer.h"
#include "nn/nn/Simd.h"

struct LayerScratch;

// The smallest power of two that is at least x (1 for x <= 1).
int NextPowerOfTwo(int x);
// Set n values to zero (nothing for n <= 0).
void ZeroReals(float* values, int n);
void ZeroFft(kiss_fft_cpx* values, int n);

// Convolution with a one-dimensional kernel (one row, or one column) computed with real FFTs.
// For every line of the input along the kernel's axis (a row for a 1 x k kernel, a column for a
// k x 1 kernel), the line of every input channel is transformed once per call; each output
// channel multiplies those spectra by its kernel spectra, sums the products over the input
// channels in ascending order and transforms the sum back (inverse FFT unscaled, then / N).
// For odd k the result is the same-padding cross-correlation that Conv computes, up to rounding.
//
// OutputShape sets the transform length for the input it is given (alone, on the calling
// thread). Channels spread over threads then read the spectra of every input line, made once
// before them, each with FFT plans and buffers of its own; one thread makes the spectra of a
// few lines at a time and computes those lines of every output channel before the next. The kernel
// spectra are rebuilt only when the transform length or a kernel value changed since they were
// made, and copies of a layer (one per worker thread) share them read-only, so extra threads do not
// add copies. One object serves one call at a time. The kernel and bias containers are referenced
// as by Conv.
class FFTConv : public Layer {
 public:
  FFTConv(const ConvWeights& weights, const std::vector<float>& bias,
          Squash::Nonlinearities nonlinearity, bool same_padding);

  std::vector<int> OutputShape(const std::vector<const Tensor*>& inputs) override;
  void CalculateChannel(const std::vector<const Tensor*>& inputs, int channel,
                        Tensor* output) override;
  void CalculateChannels(const std::vector<const Tensor*>& inputs, int first, int count,
                         Tensor* output) override;
  // Groups of channels share every load of an input spectrum.
  int ChannelBlock() const override { return 4; }

  // Shape of the output for input; sets the transform length and offsets and builds the kernel
  // spectra for it (what OutputShape does).
  std::vector<int> PrepareKernels(const Tensor& input);
  // The whole output for normalise's normalisation of input (or input itself when null),
  // nonlinearity included, on the calling thread: what the call operator gives, written over
  // output, which is reshaped and keeps its storage when it has the shape already; the spectra
  // and their products in `scratch` when it is not null.
  void Compute(const Tensor& input, const BatchNorm* normalise, Tensor* output,
               LayerScratch* scratch = nullptr);

  // Number of complex bins that carry a real transform of fft_size_ points.
  int Bins() const { return fft_size_ / 2 + 1; }
  // Number of input lines: columns of the input when the kernel runs along the rows, else rows.
  int Lines(const Tensor& input) const;
  // Line l of input channel i, zero-padded to fft_size_ with the line at input_offset_; the
  // line's values normalised by `normalise` when it is not null.
  void LoadLine(const Tensor& input, int i, int l, float* x,
                const BatchNorm* normalise = nullptr) const;
  // Lines l0 to l0 + lines - 1 the same way, line k's at xs + k * fft_size_.
  void LoadLines(const Tensor& input, int i, int l0, int lines, float* xs,
                 const BatchNorm* normalise) const;
  // Writes the output line l of channel o from the inverse transform y (fft_size_ values,
  // unscaled), selecting and scaling the positions the output keeps, with the nonlinearity
  // when `squash` says so (never Softmax).
  void StoreLine(const float* y, int o, int l, int line_length, Tensor* output,
                 bool squash = false) const;
  // Output lines l0 to l0 + lines - 1 of channel o the same way, line k's transform at
  // ys + k * fft_size_.
  void StoreLines(const float* ys, int o, int l0, int lines, int line_length, Tensor* output,
                  bool squash) const;
  // Spectrum of the kernel of (output channel o, input channel i): Bins() real parts, then
  // Bins() imaginary parts.
  const float* WeightSpectrum(int o, int i) const;
  // The fast products take the spectra by blocks of this many bins.
  static constexpr int kBinBlock = 8;
  int Blocks() const { return (Bins() + kBinBlock - 1) / kBinBlock; }

  std::vector<int> kernel_shape_;  // output channels, input channels, kh, kw
  const ConvWeights* weights_;
  const std::vector<float>* bias_;
  bool same_padding_;
  int fft_size_ = 0;
  int kernel_offset_ = 0;  // (N - k) / 2
  int input_offset_ = 0;   // (N - L) / 2
  int kernel_length_ = 0;
  bool kernel_along_rows_ = false;

 protected:
  void StartChannels(const std::vector<const Tensor*>& inputs, bool parallel) override;
  void FinishCall() override;

 private:
  // Kernel spectra for one transform length, with the taps they were made from.
  struct KernelSpectra {
    int fft_size = 0;
    std::vector<float> taps;      // [O][I][tap]
    std::vector<float> values;    // [O][I][re | im][bin]
    simd::AlignedFloats blocked;  // [O][block][I][re | im][bin of the block]
  };
  // What the copies of one layer share: the latest spectra, replaced (never changed) under the
  // mutex.
  struct SharedSpectra {
    std::mutex mutex;
    std::shared_ptr<const KernelSpectra> spectra;
  };

  // Split real and imaginary parts keep the per-bin products in contiguous arrays.
  std::shared_ptr<SharedSpectra> shared_ = std::make_shared<SharedSpectra>();
  std::shared_ptr<const KernelSpectra> weight_ffts_;  // those of the current call
  // Lines whose spectra one thread makes at a time.
  static constexpr int kLinesPerStep = 8;

  // StoreLines with squashed applied to every value stored.
  template <class Squashed>
  void StoreValues(const float* ys, int o, int l0, int lines, int line_length, Tensor* output,
                   Squashed squashed) const;
  // Asks for the values of the lines [first, last) of input channel i to be brought to the cache.
  void PrefetchLines(const Tensor& input, int i, int first, int last) const;
  // Spectra of the lines [first, last) of every input channel into input_ffts_.
  void TransformLines(const Tensor& input, int first, int last, const FftrPlan& forward,
                      const BatchNorm* normalise = nullptr);
  // Output lines [first, last) of the channels [first_channel, first_channel + count), from the
  // spectra held; their products in *sums (grown when too small) when it is not null.
  void CalculateLines(const Tensor& input, int first_channel, int count, int first, int last,
                      const FftrPlan& inverse, Tensor* output, bool squash = false,
                      simd::AlignedFloats* sums = nullptr) const;
  // Every output channel of a few lines at a time, on the calling thread.
  void CalculateByLines(const Tensor& input, int first, int count, const BatchNorm* normalise,
                        bool squash, Tensor* output, simd::AlignedFloats* sums = nullptr);

  // [line - first_line_][block][I][re | im][bin of the block], this call only.
  simd::AlignedFloats input_ffts_;
  int first_line_ = 0;
  bool all_lines_ = false;  // input_ffts_ holds every line, for channels on several threads
  int lines_ = 0;
};
