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
  // Every channel of the output rows [row_begin, row_end) of an input `height` rows high, of
  // which `input` holds the rows from input_row0 on (at least those the windows reach); the
  // output holds all the output rows.
  void PoolRows(const Tensor& input, int input_row0, int height, int row_begin, int row_end,
                Tensor* output) const;

  std::vector<int> kernel_;
  std::vector<int> strides_;
  std::vector<int> padding_;

 private:
  void PoolChannel(const std::vector<std::vector<float>>& in, int input_row0, int height, int width,
                   int row_begin, int row_end, std::vector<std::vector<float>>* out) const;
};
