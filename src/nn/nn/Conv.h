#pragma once

#include <memory>
#include <vector>

#include "nn/nn/BatchNorm.h"
#include "nn/nn/Layer.h"

// Rows [row_lo, row_hi) of every channel of a convolution's input, each row behind zeros and
// followed by zeros up to `stride` values: row r of channel i starts at
// Values() + ((r - row_lo) * channels + i) * stride, on a cache-line boundary.
struct ConvInputRows {
  // Leaves new values uninitialised: the rows and their zeros are written over all of them.
  template <class T>
  struct Uninitialised : std::allocator<T> {
    template <class U>
    struct rebind {
      using other = Uninitialised<U>;
    };
    template <class U>
    void construct(U* p) noexcept {
      ::new (static_cast<void*>(p)) U;
    }
  };

  const float* Values() const { return data.data() + offset; }
  std::vector<float, Uninitialised<float>> data;
  size_t offset = 0;  // of the first cache line boundary in data
  size_t stride = 0;
  int row_lo = 0, row_hi = 0, channels = 0;
};

struct LayerScratch;

// A convolution kernel indexed [output channel][input channel][kernel row][kernel column].
using ConvWeights = std::vector<std::vector<std::vector<std::vector<float>>>>;

// Direct two-dimensional cross-correlation (the kernel is not flipped) over all input channels,
// with bias, optional same padding (kernel / 2 zero rows and columns on each side, never
// materialised) and strides. Output cell (o, ro, co) starts from bias[o] and adds, for the input
// rows and then columns of its window that lie inside the input in ascending order and within
// them the input channels in ascending order, weight * input in single precision; that order is
// fixed, so results are reproducible to the bit.
//
// The kernel and bias containers are referenced, not copied: they must outlive the layer and keep
// their dimensions, while their values are read at every call. Copies share the containers.
class Conv : public Layer {
 public:
  // strides: (row stride, column stride), each at least 1.
  Conv(const ConvWeights& weights, const std::vector<float>& bias,
       Squash::Nonlinearities nonlinearity, bool same_padding, const std::vector<int>& strides);

  // (output channels, ceil((H + 1 - kh + 2 * ph) / sh), ceil((W + 1 - kw + 2 * pw) / sw)).
  std::vector<int> OutputShape(const std::vector<const Tensor*>& inputs) override;
  void CalculateChannel(const std::vector<const Tensor*>& inputs, int channel,
                        Tensor* output) override;
  // Groups of channels share every load of the input.
  void CalculateChannels(const std::vector<const Tensor*>& inputs, int first, int count,
                         Tensor* output) override;
  int ChannelBlock() const override { return 5; }
  // Every channel of the output rows [row_begin, row_begin + output rows) of an input `height`
  // rows high, of which `input` holds the rows from input_row0 on (at least those the windows
  // reach). The values are those of the whole convolution of the input normalised by
  // `normalise` (when not null; the input itself is only read), with the nonlinearity applied
  // when `squash` says so (never Softmax). output has the output channels and columns; every
  // value of it is written. The padded rows go to `scratch` when it is not null.
  void CalculateRows(const Tensor& input, int input_row0, int height, int row_begin, Tensor* output,
                     const BatchNorm* normalise = nullptr, bool squash = false,
                     LayerScratch* scratch = nullptr) const;
  // The whole output of the layer for normalise's normalisation of input (or input itself when
  // null), nonlinearity included, on the calling thread: what the call operator gives, written
  // over output, which is reshaped and keeps its storage when it has the shape already. With
  // `channels` at 0 or more, only the output channels [0, channels) (a network that reads no
  // other channel of this layer need not make them).
  void Compute(const Tensor& input, const BatchNorm* normalise, Tensor* output,
               LayerScratch* scratch = nullptr, int channels = -1);
  int OutputColumns(const Tensor& input) const;

  const ConvWeights* weights_;
  const std::vector<float>* bias_;
  std::vector<int> kernel_shape_;  // output channels, input channels, kh, kw
  std::vector<int> strides_;       // rows, columns
  bool same_padding_;
  std::vector<int> padding_;  // rows, columns of zeros on each side

 protected:
  void StartChannels(const std::vector<const Tensor*>& inputs, bool parallel) override;
  void FinishCall() override;

 private:
  // What one computation of output rows is given.
  struct RowsCall {
    const Tensor& input;
    int input_row0, height, first, count, row_begin;
    const BatchNorm* normalise;
    bool squash;
    ConvInputRows* scratch;  // for the bands of padded rows that padded_ does not hold
  };
  void ComputeRows(const RowsCall& call, Tensor* output) const;
  void ComputeStridedRows(const RowsCall& call, Tensor* output) const;

  // The padded input of a call whose channels run on several threads; empty otherwise.
  ConvInputRows padded_;
};
