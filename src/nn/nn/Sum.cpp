/*
 * Adds tensors element by element, either one channel at a time into a separate output or directly
 * into the second of two inputs. CalculateChannel adds to what the output channel already holds,
 * so that channel must start at zero, and it applies no nonlinearity itself. AddInPlace repeats
 * the same additions and applies the nonlinearity row by row.
 */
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
      // A channel count that differs from the last input's implies at least two inputs, so at(1)
      // exists. Counts of 2 and 6 give repeat = 3.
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
    // Finds the channel of input 0 for this output channel. With n0 = 2 and repeat = 3, channel 5
    // tries 5, 3 and 1, and 1 is in range. At most one j can match, hence the break.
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

void Sum::AddInPlace(const Tensor& first, int first_row0, Tensor* second) {
  const std::vector<int>& shape = second->shape_;
  // The test for a positive channel count must stay ahead of the modulo, which would otherwise
  // divide by zero.
  IVC_CHECK(second->MatchesShape() && first.shape_.size() == 3 && first.shape_[0] > 0 &&
            shape[0] % first.shape_[0] == 0 && first.shape_[2] == shape[2] && first_row0 >= 0 &&
            first_row0 + shape[1] <= first.shape_[1]);
  IVC_CHECK(nonlinearity_ != Squash::Nonlinearities::Softmax);
  for (int ch = 0; ch < shape[0]; ++ch)
    for (int r = 0; r < shape[1]; ++r) {
      const float* x = first.data_[ch % first.shape_[0]][first_row0 + r].data();
      std::vector<float>& row = second->data_[ch][r];
      // As the call operator adds into a zero-filled output: 0 + first, then + second.
      for (int c = 0; c < shape[2]; ++c) {
        // Starting from +0 matters for signed zeros: -0 + -0 is -0, but 0 + -0 + -0 is +0.
        float v = 0.0f;
        v += x[c];
        v += row[c];
        row[c] = v;
      }
      SquashValues(nonlinearity_, row.data(), row.size());
    }
}
