#include "nn/nn/Sum.h"

#include "core/Check.h"

Sum::Sum(Squash::Nonlinearities nonlinearity) : Layer(nonlinearity) {}

std::vector<int> Sum::OutputShape(const std::vector<const Tensor*>& inputs) {
  IVC_CHECK(!inputs.empty());
  const std::vector<int>& last = inputs.back()->shape_;
  for (const Tensor* input : inputs)
    IVC_CHECK(input->shape_[1] == last[1] && input->shape_[2] == last[2]);
  return last;
}

void Sum::CalculateChannel(const std::vector<const Tensor*>& inputs, int channel, Tensor* output) {
  const int n = inputs.back()->shape_[0];
  int repeat = 1;
  for (const Tensor* input : inputs)
    if (input->shape_[0] != n) {
      repeat = inputs.at(1)->shape_[0] / inputs[0]->shape_[0];
      break;
    }
  // A first input with more channels than the second cannot be spread over the channel groups.
  IVC_CHECK(repeat >= 1);

  auto& out = output->data_[channel];
  const auto add = [&out](const std::vector<std::vector<float>>& in) {
    for (size_t r = 0; r < out.size(); ++r) {
      float* o = out[r].data();
      const float* x = in[r].data();
      const size_t columns = out[r].size();
      for (size_t c = 0; c < columns; ++c)
        o[c] += x[c];
    }
  };

  const int n0 = inputs[0]->shape_[0];
  for (int j = 0; j < repeat; ++j) {
    const int source = channel - j * n0;
    if (source >= 0 && source < n0) {
      add(inputs[0]->data_[source]);
      break;
    }
  }
  for (size_t k = 1; k < inputs.size(); ++k)
    if (channel < inputs[k]->shape_[0])
      add(inputs[k]->data_[channel]);
}
