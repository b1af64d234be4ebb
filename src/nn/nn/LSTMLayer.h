#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <vector>

#include "nn/nn/FrameMatrix.h"
#include "nn/nn/LSTMCells.h"

// One direction of an LSTM with peephole connections, over a sequence of feature vectors (one
// per time step). Every sequence starts from a zero output and cell state. Per step t:
//   i = input gate(x, h, s), f = forget gate(x, h, s), z = cell input(x, h)
//   s = f * s + i * z
//   o = output gate(x, h, s)   (its peephole sees the updated state, h is still the previous)
//   h = o * tanh(s)            (tanh and product in double precision, rounded once)
// A backward layer visits the steps from last to first and stores each output at the row of the
// step it has just read, so row t has seen steps T - 1 down to t.
class LSTMLayer {
 public:
  // Frames whose input products are computed together before the recurrence walks them.
  static constexpr int kInputBlockFrames = 256;

  LSTMLayer(int size, bool backward);

  // Runs over sequence (one vector of input-feature values per step) and leaves one output
  // vector of size_ values per step in outputs_. The weights must be complete: every cell
  // size_ biases, size_ x size_ recurrent weights, the same number of input rows as every step
  // has values, and size_ peephole weights for the gates (checked).
  //
  // Fast form: the input products of a block of steps are computed before the recurrence, with
  // the four cells' weights side by side; every value is still summed term by term in the order
  // of CalculateReference, so the two give identical results.
  void Calculate(const std::vector<std::vector<float>>& sequence);
  // The same over a sequence held in blocks: step t reads `inputs` values (as many as the
  // weights take, checked) at input + t * input_stride and writes size_ values at
  // output + t * output_stride; outputs_ is left alone. A block of steps is read whole before
  // any of its outputs is written, so the output of a step may overwrite its own input once no
  // other pass needs that input.
  void Calculate(int steps, const float* input, size_t input_stride, size_t inputs, float* output,
                 size_t output_stride);
  // The same over rows made by a source, a block of steps at a time.
  void Calculate(const RowSource& input, float* output, size_t output_stride);
  // The straightforward form through LSTMCells::CalculateGate and CalculateCell, kept as the
  // oracle of the fast one.
  void CalculateReference(const std::vector<std::vector<float>>& sequence);

  int size_;
  bool backward_;
  // [0] cell input (Tanh), [1] input gate, [2] forget gate, [3] output gate (Sigmoid).
  std::array<LSTMCells, 4> cells_;
  std::vector<std::vector<float>> outputs_;  // [time step][unit] of the last sequence

 private:
  // The number of input features; checks that the weights are complete and of one input size.
  size_t CheckWeights() const;
  // The fast form over rows given by address.
  // prepare(lo, count), when given, is called before the rows [lo, lo + count) of a block
  // are read.
  void Run(int steps, size_t inputs, const std::function<const float*(int)>& input_row,
           const std::function<float*(int)>& output_row,
           const std::function<void(int, int)>& prepare = {});
};
