/*
 * Computes convolution, max pooling and FFT convolution one cell or line at a time from the
 * layer's own weights and geometry. Each function gets its output shape from the layer, fills in
 * the raw values and calls SquashOutput last, once every row is complete. Floating-point rounding
 * depends on the order and grouping of the operations, so rearranging an expression or a loop here
 * can change the low bits of the result.
 */
#include "nn/nn/StraightLayers.h"

#include <algorithm>

#include "nn/nn/FftrPlan.h"

namespace straight {

Tensor Conv(::Conv& layer, const Tensor& input) {
  Tensor output(layer.OutputShape({&input}));
  const int h = input.shape_[1], w = input.shape_[2];
  const int in_channels = layer.kernel_shape_[1];
  const int kh = layer.kernel_shape_[2], kw = layer.kernel_shape_[3];
  const int ph = layer.padding_[0], pw = layer.padding_[1];
  const int sh = layer.strides_[0], sw = layer.strides_[1];
  const ConvWeights& weights = *layer.weights_;
  for (int o = 0; o < output.shape_[0]; ++o)
    for (int ro = 0; ro < output.shape_[1]; ++ro)
      for (int co = 0; co < output.shape_[2]; ++co) {
        // Input position under the kernel's first cell, negative inside the padding. The loops
        // clamp to the input, so padding adds nothing, while r - r0 still finds the right weight:
        // with ph = 1 and sh = 1, output row 0 has r0 = -1, and input row 0 meets kernel row 1.
        const int r0 = ro * sh - ph, q0 = co * sw - pw;
        float acc = (*layer.bias_)[o];
        for (int r = std::max(r0, 0); r < std::min(r0 + kh, h); ++r)
          for (int q = std::max(q0, 0); q < std::min(q0 + kw, w); ++q)
            for (int i = 0; i < in_channels; ++i)
              acc = weights[o][i][r - r0][q - q0] * input.data_[i][r][q] + acc;
        output.data_[o][ro][co] = acc;
      }
  layer.SquashOutput(&output);
  return output;
}

Tensor MaxPool(::MaxPool& layer, const Tensor& input) {
  Tensor output(layer.OutputShape({&input}));
  const int h = input.shape_[1], w = input.shape_[2];
  const int kh = layer.kernel_[0], kw = layer.kernel_[1];
  const int sh = layer.strides_[0], sw = layer.strides_[1];
  const int ph = layer.padding_[0], pw = layer.padding_[1];
  for (int ch = 0; ch < output.shape_[0]; ++ch)
    for (int ro = 0; ro < output.shape_[1]; ++ro)
      for (int co = 0; co < output.shape_[2]; ++co) {
        float cell = -9e10f;
        const int r0 = ro * sh - ph, q0 = co * sw - pw;
        for (int r = std::max(r0, 0); r < std::min(r0 + kh, h); ++r)
          for (int q = std::max(q0, 0); q < std::min(q0 + kw, w); ++q) {
            const float v = input.data_[ch][r][q];
            // Not the same as v > cell when a NaN occurs, since every ordered comparison with NaN
            // is false. For 2, NaN, 1 the cell becomes 2, then NaN, then 1; with v > cell it would
            // stay 2.
            if (!(cell >= v))
              cell = v;
          }
        output.data_[ch][ro][co] = cell;
      }
  layer.SquashOutput(&output);
  return output;
}

Tensor FFTConv(::FFTConv& layer, const Tensor& input) {
  Tensor output(layer.PrepareKernels(input));
  const int n = layer.fft_size_, bins = layer.Bins();
  const int in_channels = layer.kernel_shape_[1];
  const int lines = layer.Lines(input);
  const int length = layer.kernel_along_rows_ ? input.shape_[1] : input.shape_[2];
  for (int o = 0; o < output.shape_[0]; ++o) {
    std::vector<float> x(n), y(n);
    std::vector<kiss_fft_cpx> spectrum(bins), acc(bins);
    FftrPlan inverse(n, true);
    FftrPlan forward(n, false);
    for (int l = 0; l < lines; ++l) {
      // acc sums over the input channels of one line, so it has to be cleared before each line.
      ZeroFft(acc.data(), bins);
      for (int i = 0; i < in_channels; ++i) {
        layer.LoadLine(input, i, l, x.data());
        kiss_fftr(forward.get(), x.data(), spectrum.data());
        // The real parts of all bins come first, the imaginary parts follow as a second block.
        const float* s_re = layer.WeightSpectrum(o, i);
        const float* s_im = s_re + bins;
        for (int j = 0; j < bins; ++j) {
          // Adds the complex product of the two spectra: X = 1 + 2i and a weight of 3 + 4i add 3 -
          // 8 = -5 to re and 6 + 4 = 10 to im.
          const kiss_fft_cpx X = spectrum[j];
          const float im = ((X.i * s_re[j]) + (s_im[j] * X.r)) + acc[j].i;
          const float re = ((X.r * s_re[j]) + acc[j].r) - (X.i * s_im[j]);
          acc[j].i = im;
          acc[j].r = re;
        }
      }
      // kiss_fftri does not normalise: y holds n times the true inverse when it reaches StoreLine.
      kiss_fftri(inverse.get(), acc.data(), y.data());
      layer.StoreLine(y.data(), o, l, length, &output);
    }
  }
  layer.SquashOutput(&output);
  return output;
}

}  // namespace straight
