/*
 * Computes the output of one cell group for one step in two stages. Products leaves the input
 * product plus bias in output_ and the recurrent product in recurrent_product_; CalculateGate or
 * CalculateCell then combines the two in place and applies the activation.
 */
#include "nn/nn/LSTMCells.h"

#include "nn/nn/VectorDotMatrix.h"

LSTMCells::LSTMCells(int size, Squash::Nonlinearities nonlinearity)
    : size_(size), nonlinearity_(nonlinearity), activation_(Squash::NonLinearity(nonlinearity)) {}

void LSTMCells::Products(const std::vector<float>& input,
                         const std::vector<float>& previous_output) {
  output_.resize(size_);
  VectorDotMatrixPlusBias(input, input_weights_, bias_, &output_);
  recurrent_product_.assign(size_, 0.0f);
  VectorDotMatrix(previous_output, recurrent_weights_, &recurrent_product_);
}

void LSTMCells::CalculateGate(const std::vector<float>& input,
                              const std::vector<float>& previous_output,
                              const std::vector<float>& cell_state) {
  Products(input, previous_output);
  for (int k = 0; k < size_; ++k) {
    // Recurrent and input parts are added first and the peephole term last, the same grouping as
    // in LSTMLayer::Run. Another grouping could round differently and make the two forms disagree.
    const float a = recurrent_product_[k] + output_[k];
    const float p = cell_state.at(k) * peephole_weights_.at(k) + a;
    output_[k] = activation_(p);
  }
}

void LSTMCells::CalculateCell(const std::vector<float>& input,
                              const std::vector<float>& previous_output) {
  Products(input, previous_output);
  for (int k = 0; k < size_; ++k)
    output_[k] = activation_(recurrent_product_[k] + output_[k]);
}
