#pragma once

#include <functional>
#include <vector>

#include "nn/nn/Squash.h"

// One gate, or the cell input, of an LSTM direction: an affine map of the current input and the
// previous output, plus for a gate a peephole term on the cell state, then the activation.
// The five weight members are filled (and may be scaled) by the owning network; their order here
// is the order the weight file stores them in.
class LSTMCells {
 public:
  // size: number of units. Only None, Relu, Sigmoid and Tanh have an element function.
  LSTMCells(int size, Squash::Nonlinearities nonlinearity);

  // output_[k] = activation(cell_state[k] * peephole[k] + (recurrent[k] + input product[k])),
  // where the input product starts at bias_.
  void CalculateGate(const std::vector<float>& input, const std::vector<float>& previous_output,
                     const std::vector<float>& cell_state);
  // output_[k] = activation(recurrent[k] + input product[k]); no peephole.
  void CalculateCell(const std::vector<float>& input, const std::vector<float>& previous_output);

  std::vector<float> bias_;                            // [unit]
  std::vector<float> reserved_;                        // [unit]; stored, never computed with
  std::vector<std::vector<float>> recurrent_weights_;  // [previous output][unit]
  std::vector<std::vector<float>> input_weights_;      // [input feature][unit]
  std::vector<float> peephole_weights_;                // [unit]; empty for the cell input
  int size_;
  std::vector<float> output_;  // result of the last Calculate call, size_ values
  Squash::Nonlinearities nonlinearity_;
  std::function<float(float)> activation_;

 private:
  void Products(const std::vector<float>& input, const std::vector<float>& previous_output);

  std::vector<float> recurrent_product_;
};
