/*
 * Keeps a tensor's nested storage in step with its shape and computes single-precision statistics
 * over it. Resize brings every level of the nesting to the requested extents, and the shape
 * constructor builds on it. The statistics loop over the stored values but divide by the count
 * from shape_, so they need the two to agree, which MatchesShape tests. A count of zero with no
 * stored values gives 0 / 0, a NaN.
 */
#include "nn/nn/Tensor.h"

#include <stdexcept>

#include "core/Check.h"

Tensor::Tensor(const std::vector<int>& shape) {
  IVC_CHECK(shape.size() == 3);
  Resize(shape);
  Zero();
}

// Only channel 0 and its row 0 are measured. Uneven data is copied as it is, and MatchesShape then
// returns false.
Tensor::Tensor(const std::vector<std::vector<std::vector<float>>>& data) : data_(data) {
  IVC_CHECK(!data.empty() && !data[0].empty());
  shape_ = {static_cast<int>(data.size()), static_cast<int>(data[0].size()),
            static_cast<int>(data[0][0].size())};
}

void Tensor::Resize(const std::vector<int>& shape) {
  // A caller may pass this tensor's own shape_, in which case there is nothing to copy.
  if (&shape != &shape_)
    shape_ = shape;
  IVC_CHECK(shape.size() == 3);
  IVC_CHECK(shape_[0] >= 0 && shape_[1] >= 0 && shape_[2] >= 0);
  // Works from the outside in, because added channels and rows start out empty. Going from (1, 2,
  // 2) to (2, 2, 3), the two old rows keep their values and gain a 0, and channel 1 is filled with
  // zeros.
  data_.resize(shape_[0]);
  for (auto& channel : data_) {
    channel.resize(shape_[1]);
    for (auto& row : channel)
      row.resize(shape_[2], 0.0f);
  }
}

void Tensor::Zero() {
  for (auto& channel : data_)
    for (auto& row : channel)
      for (float& v : row)
        v = 0.0f;
}

namespace {

float SumOf(const std::vector<std::vector<float>>& channel) {
  float sum = 0.0f;
  for (const auto& row : channel)
    for (float v : row)
      sum += v;
  return sum;
}

float SquaredDeviationsOf(const std::vector<std::vector<float>>& channel, float mean) {
  float sum = 0.0f;
  for (const auto& row : channel)
    for (float v : row) {
      const float d = v - mean;
      sum += d * d;
    }
  return sum;
}

}  // namespace

float Tensor::Mean() const {
  IVC_CHECK(shape_.size() == 3);
  float sum = 0.0f;
  // Each channel is summed on its own before the subtotals are added. One running sum over all
  // values could round differently.
  for (const auto& channel : data_)
    sum += SumOf(channel);
  return sum / static_cast<float>(shape_[0] * shape_[1] * shape_[2]);
}

float Tensor::Variance(float* mean) const {
  IVC_CHECK(shape_.size() == 3);
  // The mean needs a full pass before the deviations can be taken. Values 1 and 3 give mean 2,
  // squared deviations 1 + 1 and variance 1.
  const float m = Mean();
  float sum = 0.0f;
  for (const auto& channel : data_)
    sum += SquaredDeviationsOf(channel, m);
  if (mean != nullptr)
    *mean = m;
  return sum / static_cast<float>(shape_[0] * shape_[1] * shape_[2]);
}

float Tensor::ChannelMean(int channel) const {
  IVC_CHECK(shape_.size() == 3);
  if (channel < 0 || static_cast<size_t>(channel) >= data_.size())
    throw std::out_of_range("Tensor::ChannelMean: channel outside the tensor");
  return SumOf(data_[channel]) / static_cast<float>(shape_[1] * shape_[2]);
}

float Tensor::ChannelVariance(int channel, float* mean) const {
  IVC_CHECK(shape_.size() == 3);
  if (channel < 0 || static_cast<size_t>(channel) >= data_.size())
    throw std::out_of_range("Tensor::ChannelVariance: channel outside the tensor");
  const float m = ChannelMean(channel);
  const float sum = SquaredDeviationsOf(data_[channel], m);
  if (mean != nullptr)
    *mean = m;
  return sum / static_cast<float>(shape_[1] * shape_[2]);
}

bool Tensor::MatchesShape() const {
  // The rank is tested first, as shape_[0] may only be read when it exists. A default-constructed
  // tensor therefore gives false.
  if (shape_.size() != 3 || data_.size() != static_cast<size_t>(shape_[0]))
    return false;
  for (const auto& channel : data_) {
    if (channel.size() != static_cast<size_t>(shape_[1]))
      return false;
    for (const auto& row : channel)
      if (row.size() != static_cast<size_t>(shape_[2]))
        return false;
  }
  return true;
}
