/*
 * Copies rows between the nested storage of a Tensor and the single block of a FrameMatrix, and
 * hands out runs of matrix rows through the RowSource interface.
 */
#include "nn/nn/FrameMatrix.h"

#include <algorithm>

#include "core/Check.h"

FrameMatrix ToFrameMatrix(const Tensor& tensor) {
  IVC_CHECK(tensor.MatchesShape() && tensor.shape_.size() == 3 && tensor.shape_[0] == 1);
  FrameMatrix frames(tensor.shape_[1], tensor.shape_[2]);
  for (int t = 0; t < frames.rows(); ++t)
    std::copy(tensor.data_[0][t].begin(), tensor.data_[0][t].end(), frames.Row(t));
  return frames;
}

Tensor ToTensor(const FrameMatrix& frames) {
  Tensor tensor({1, frames.rows(), frames.columns()});
  for (int t = 0; t < frames.rows(); ++t)
    std::copy_n(frames.Row(t), frames.columns(), tensor.data_[0][t].begin());
  return tensor;
}

void MatrixRows::Fill(int first, int count, float* out) const {
  IVC_CHECK(first >= 0 && count >= 0 && first + count <= matrix_.rows());
  // Rows lie end to end, so one copy covers the run: with 3 columns, first 2 and count 4 copy 12
  // values from index 6.
  if (count > 0)
    std::copy_n(matrix_.Row(first), static_cast<size_t>(count) * matrix_.columns(), out);
}
