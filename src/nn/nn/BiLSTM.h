#pragma once

#include <vector>

#include "nn/nn/FrameMatrix.h"
#include "nn/nn/LSTMLayer.h"
#include "nn/nn/Layer.h"

// Bidirectional LSTM layer. Channel 0 of the input is the sequence (row t = time step t, columns
// = its features); output row t holds the forward output of step t (columns 0 .. size - 1)
// followed by the backward output of step t (size .. 2 size - 1). The layer's nonlinearity then
// applies on top: built with Tanh, every value is tanh(o * tanh(s)).
//
// The output has one channel, so it is always computed on the calling thread.
class BiLSTM : public Layer {
 public:
  BiLSTM(int size, Squash::Nonlinearities nonlinearity);

  // (1, rows of the input, forward size + backward size).
  std::vector<int> OutputShape(const std::vector<const Tensor*>& inputs) override;
  void CalculateChannel(const std::vector<const Tensor*>& inputs, int channel,
                        Tensor* output) override;

  // The same values over sequences held in blocks. Apply makes a new output from `input`;
  // ApplyInPlace overwrites `sequence` (as wide as the output) with the layer's output, holding
  // the forward outputs in `forward` meanwhile: a stack of layers then needs one sequence and a
  // half rather than an input, an output and a copy of either direction.
  FrameMatrix Apply(const RowSource& input);
  void ApplyInPlace(FrameMatrix* sequence, std::vector<float>* forward);

  LSTMLayer forward_;
  LSTMLayer backward_;

 protected:
  // The per-step outputs are in the output tensor by now; their copies are released.
  void FinishCall() override;
};
