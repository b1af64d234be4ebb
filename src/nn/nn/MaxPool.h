#pragma once

#include "nn/nn/Layer.h"

// Maximum over windows of one input, channel by channel. kernel_, strides_ and padding_ hold
// (rows, columns). The output has ceil((size + 1 - kernel + 2 * padding) / stride) rows and
// columns; padding cells are never read, and a cell starts at -9e10 before its window is met.
class MaxPool : public Layer {
 public:
  MaxPool(const std::vector<int>& kernel, const std::vector<int>& strides,
          const std::vector<int>& padding, Squash::Nonlinearities nonlinearity);

  std::vector<int> OutputShape(const std::vector<const Tensor*>& inputs) override;
  void CalculateChannel(const std::vector<const Tensor*>& inputs, int channel,
                        Tensor* output) override;

  std::vector<int> kernel_;
  std::vector<int> strides_;
  std::vector<int> padding_;
};
