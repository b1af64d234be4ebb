/*
 * Copies a strided box out of input 0, one output channel per CalculateChannel call. OutputShape
 * checks the resolved ranges against the input; the copy loops then index unchecked, so they rely
 * on it having accepted the same input shape and on output having the extents it returned.
 */
#include "nn/nn/Slice.h"

#include "core/Check.h"

Slice::Slice(const std::vector<std::tuple<int, int, int>>& ranges) : ranges_(ranges) {}

std::tuple<int, int, int> Slice::Range(const std::vector<int>& shape, int axis) const {
  auto [start, end, step] = ranges_.at(axis);
  // Only -1 is replaced. Any other negative end fails OutputShape's start <= end check, as start
  // is at least 0.
  if (end == -1)
    end = shape.at(axis);
  return {start, end, step};
}

std::vector<int> Slice::OutputShape(const std::vector<const Tensor*>& inputs) {
  IVC_CHECK(inputs.size() == 1);
  const std::vector<int>& in = inputs.at(0)->shape_;
  std::vector<int> shape;
  for (int axis = 0; axis < 3; ++axis) {
    const auto [start, end, step] = Range(in, axis);
    // The copy reads start + k * step for k below the extent: keep all of them inside.
    IVC_CHECK(step >= 1 && start >= 0 && start <= end && end <= in.at(axis));
    // The division drops a partial last step: start 1, end 6, step 2 gives 5 / 2 = 2 values, read
    // from positions 1 and 3.
    shape.push_back((end - start) / step);
  }
  return shape;
}

void Slice::CalculateChannel(const std::vector<const Tensor*>& inputs, int channel,
                             Tensor* output) {
  const std::vector<int>& in = inputs[0]->shape_;
  const int start0 = std::get<0>(Range(in, 0)), step0 = std::get<2>(Range(in, 0));
  const int start1 = std::get<0>(Range(in, 1)), step1 = std::get<2>(Range(in, 1));
  const int start2 = std::get<0>(Range(in, 2)), step2 = std::get<2>(Range(in, 2));
  const auto& source = inputs[0]->data_[start0 + channel * step0];
  auto& out = output->data_[channel];
  for (int k = 0; k < output->shape_[1]; ++k) {
    const float* x = source[start1 + k * step1].data();
    float* y = out[k].data();
    for (int j = 0; j < output->shape_[2]; ++j)
      y[j] = x[start2 + j * step2];
  }
}
