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
  for (size_t t = 0; t < out.size(); ++t) {
    std::copy(forward_.outputs_[t].begin(), forward_.outputs_[t].end(), out[t].begin());
    std::copy(backward_.outputs_[t].begin(), backward_.outputs_[t].end(),
              out[t].begin() + forward_.size_);
  }
}

void BiLSTM::FinishCall() {
  std::vector<std::vector<float>>().swap(forward_.outputs_);
  std::vector<std::vector<float>>().swap(backward_.outputs_);
}
