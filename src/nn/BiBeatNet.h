#pragma once

#include <vector>

#include "nn/nn/BiLSTM.h"
#include "nn/nn/FrameMatrix.h"
#include "nn/nn/LinearLayer.h"
#include "nn/nn/Tensor.h"

// One beat network: three bidirectional LSTM layers (25 units per direction, tanh on their
// outputs) and a softmax layer. Input (1, T, 314): one row of beat features per 10 ms frame;
// output (1, T, 3): per frame the probabilities of no beat, beat and downbeat (columns 0, 1, 2).
// The parameter containers are empty after construction; a loader fills them, then Scale.
class BiBeatNet {
 public:
  static constexpr int kFeatureCount = 314;
  static constexpr int kHiddenSize = 25;
  static constexpr int kClassCount = 3;
  // Factor on every loaded parameter (not reserved_): the trained network is the scaled one.
  static constexpr float kParameterScale = 0.5318532f;

  BiBeatNet();

  // bilstm1_, bilstm2_, bilstm3_ in this order; the loaders reach the parameters through them.
  std::vector<BiLSTM*> BiLSTMLayers();
  std::vector<LinearLayer*> LinearLayers();

  // Multiplies every bias, recurrent, input and peephole weight of the 24 cells and the linear
  // layer's weights and bias by kParameterScale. Called once after loading.
  void Scale();

  // thread_count (at least 1) is passed to the layers, which all have one output channel.
  Tensor Process(const Tensor& input, int thread_count);
  // The same values from features held in a block (T rows of 314) to T rows of 3. The layers
  // go through one sequence in place, so a network holds its input, one output sequence and a
  // half of one at a time.
  FrameMatrix Process(const RowSource& input);

  int hidden_size_;
  BiLSTM bilstm1_;      // 314 -> 50
  BiLSTM bilstm2_;      // 50 -> 50
  BiLSTM bilstm3_;      // 50 -> 50
  LinearLayer linear_;  // 50 -> 3, softmax
};
