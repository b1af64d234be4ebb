/*
 * Runs one LSTM in each direction over a sequence and places their outputs side by side in every
 * row. CalculateChannel works on tensors through each direction's outputs_, which FinishCall then
 * frees; Apply and ApplyInPlace have the results written straight into blocks and apply the
 * nonlinearity themselves.
 */
#include "nn/nn/BiLSTM.h"

#include <algorithm>

#include "core/Check.h"

BiLSTM::BiLSTM(int size, Squash::Nonlinearities nonlinearity)
    : Layer(nonlinearity), forward_(size, false), backward_(size, true) {}

std::vector<int> BiLSTM::OutputShape(const std::vector<const Tensor*>& inputs) {
  IVC_CHECK(!inputs.empty());
  return {1, inputs[0]->shape_.at(1), forward_.size_ + backward_.size_};
}

void BiLSTM::CalculateChannel(const std::vector<const Tensor*>& inputs, int channel,
                              Tensor* output) {
  const std::vector<std::vector<float>>& sequence = inputs[0]->data_.at(0);
  forward_.Calculate(sequence);
  backward_.Calculate(sequence);
  auto& out = output->data_[0];
  // Both directions have finished the whole sequence by now, and outputs_[t] belongs to time step
  // t in each.
  for (size_t t = 0; t < out.size(); ++t) {
    std::copy(forward_.outputs_[t].begin(), forward_.outputs_[t].end(), out[t].begin());
    std::copy(backward_.outputs_[t].begin(), backward_.outputs_[t].end(),
              out[t].begin() + forward_.size_);
  }
}

FrameMatrix BiLSTM::Apply(const RowSource& input) {
  const size_t width = forward_.size_ + backward_.size_;
  FrameMatrix output(input.rows(), static_cast<int>(width));
  // Both passes write into the same block with a row stride of width: for size 3 the stride is 6,
  // forward filling columns 0 to 2 and backward 3 to 5.
  forward_.Calculate(input, output.Row(0), width);
  backward_.Calculate(input, output.Row(0) + forward_.size_, width);
  const bool squashed = SquashValues(nonlinearity_, output.values().data(), output.values().size());
  IVC_CHECK(squashed);  // an element-wise nonlinearity
  return output;
}

void BiLSTM::ApplyInPlace(FrameMatrix* sequence, std::vector<float>* forward) {
  const int steps = sequence->rows();
  const size_t width = forward_.size_ + backward_.size_;
  IVC_CHECK(static_cast<size_t>(sequence->columns()) == width);
  const size_t n = forward_.size_;
  forward->resize(static_cast<size_t>(steps) * n);
  float* rows = sequence->Row(0);
  // Kept out of the sequence, because the backward pass still needs every input row intact.
  forward_.Calculate(steps, rows, width, width, forward->data(), n);
  // The backward pass reads each step before it writes it, and is the last to read it.
  backward_.Calculate(steps, rows, width, width, rows + n, width);
  for (int t = 0; t < steps; ++t)
    std::copy_n(forward->data() + static_cast<size_t>(t) * n, n, sequence->Row(t));
  const bool squashed =
      SquashValues(nonlinearity_, sequence->values().data(), sequence->values().size());
  IVC_CHECK(squashed);
}

void BiLSTM::FinishCall() {
  // Swapping with an empty vector releases the storage; clear() would keep its capacity.
  std::vector<std::vector<float>>().swap(forward_.outputs_);
  std::vector<std::vector<float>>().swap(backward_.outputs_);
}
