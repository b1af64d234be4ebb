#pragma once

#include <tuple>

#include "nn/nn/Layer.h"

// Copies a sub-range of one input. ranges_ holds one (start, end, step) per axis, in the order
// channels, rows, columns; an end of -1 stands for the input's full extent. The output extent
// along an axis is (end - start) / step, truncated; every position read lies inside the input.
class Slice : public Layer {
 public:
  explicit Slice(const std::vector<std::tuple<int, int, int>>& ranges);

  std::vector<int> OutputShape(const std::vector<const Tensor*>& inputs) override;
  void CalculateChannel(const std::vector<const Tensor*>& inputs, int channel,
                        Tensor* output) override;

  std::vector<std::tuple<int, int, int>> ranges_;

 private:
  // (start, end, step) of axis a for an input of that shape, an end of -1 resolved.
  std::tuple<int, int, int> Range(const std::vector<int>& shape, int axis) const;
};
