#pragma once

#include "nn/nn/Layer.h"

// Element-wise sum of its inputs, in input order. The output has the shape of the last input;
// when the channel counts differ, the first input is repeated over the channel groups (output
// channel ch adds input 0's channel ch mod its channel count), the others add their channel ch
// when they have it. Every input has the rows and columns of the last one.
class Sum : public Layer {
 public:
  explicit Sum(Squash::Nonlinearities nonlinearity);

  std::vector<int> OutputShape(const std::vector<const Tensor*>& inputs) override;
  void CalculateChannel(const std::vector<const Tensor*>& inputs, int channel,
                        Tensor* output) override;
  // The sum of the two inputs (first, *second) with the nonlinearity, written over *second: the
  // values of the call operator. first's rows from first_row0 on meet second's rows; second has
  // a whole multiple of first's channels.
  void AddInPlace(const Tensor& first, int first_row0, Tensor* second);
};
