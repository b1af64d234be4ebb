#pragma once

#include <cstddef>
#include <vector>

#include "nn/nn/Tensor.h"

// A sequence of equally long rows (one per time step) in one block of memory: row t starts at
// values_[t * columns_]. Long sequences of short rows cost a fraction of a Tensor's storage (no
// allocation per row), and the block goes back to the system as a whole when freed.
class FrameMatrix {
 public:
  FrameMatrix() = default;
  // rows x columns values, every one 0.
  FrameMatrix(int rows, int columns)
      : rows_(rows), columns_(columns), values_(static_cast<size_t>(rows) * columns) {}

  float* Row(int t) { return values_.data() + static_cast<size_t>(t) * columns_; }
  const float* Row(int t) const { return values_.data() + static_cast<size_t>(t) * columns_; }
  int rows() const { return rows_; }
  int columns() const { return columns_; }
  std::vector<float>& values() { return values_; }
  const std::vector<float>& values() const { return values_; }

 private:
  int rows_ = 0;
  int columns_ = 0;
  std::vector<float> values_;
};

// A sequence whose rows are made when they are read, a run of consecutive rows at a time: a
// network input that costs less memory remade than stored whole.
class RowSource {
 public:
  virtual ~RowSource() = default;
  virtual int rows() const = 0;
  virtual int columns() const = 0;
  // Writes the rows [first, first + count) one after another into out.
  virtual void Fill(int first, int count, float* out) const = 0;
};

// The rows of a matrix as a source.
class MatrixRows final : public RowSource {
 public:
  explicit MatrixRows(const FrameMatrix& matrix) : matrix_(matrix) {}
  int rows() const override { return matrix_.rows(); }
  int columns() const override { return matrix_.columns(); }
  void Fill(int first, int count, float* out) const override;

 private:
  const FrameMatrix& matrix_;
};

// Channel 0 of a (1, rows, columns) tensor as a block, and back.
FrameMatrix ToFrameMatrix(const Tensor& tensor);
Tensor ToTensor(const FrameMatrix& frames);
