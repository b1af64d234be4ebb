#pragma once

#include <vector>

// Three-dimensional array of single-precision values with the shape (channels, rows, columns),
// the value type every network layer consumes and produces. Storage is nested, one vector per
// row, indexed data_[channel][row][column]; other code hands whole rows and channels on as such.
//
// Invariant after any shaping operation: data_ has shape_[0] channels of shape_[1] rows of
// shape_[2] values. Code that writes data_ directly keeps it (layers check it on entry).
class Tensor {
 public:
  // Empty placeholder (no shape, no data), to be assigned to.
  Tensor() = default;
  // A tensor of that (channels, rows, columns) shape, every value 0.
  explicit Tensor(const std::vector<int>& shape);
  // A copy of data; the shape is taken from channel 0 and its row 0. data holds at least one
  // channel with at least one row.
  explicit Tensor(const std::vector<std::vector<std::vector<float>>>& data);

  // Reshapes in place: a value keeps its place and content while its (channel, row, column) is
  // still inside the new shape, every other value becomes 0. The same shape changes nothing.
  void Resize(const std::vector<int>& shape);
  // Sets every value to 0, keeping the shape.
  void Zero();

  // Statistics in single precision over the stored values, divided by the count from shape_.
  float Mean() const;
  // Population variance (divided by the count, not count - 1); the mean goes through the
  // pointer when it is not null.
  float Variance(float* mean) const;
  // The same for one channel; a channel index outside the tensor throws std::out_of_range.
  float ChannelMean(int channel) const;
  float ChannelVariance(int channel, float* mean) const;

  // True when data_ holds exactly the shape that shape_ states.
  bool MatchesShape() const;

  std::vector<int> shape_;
  std::vector<std::vector<std::vector<float>>> data_;
};
