#pragma once

#include <vector>

// Vector-times-matrix products of the recurrent cells. m is indexed [row][column] and v has one
// value per row of m; for every column j the result starts at 0 (or bias[j]) and adds
// m[i][j] * v[i] for i = 0, 1, ... in ascending order, in single precision. Both write the first
// n entries of result, n being the column count of m's first row; a result shorter than that, or
// a v shorter than m's row count, throws std::out_of_range.
void VectorDotMatrix(const std::vector<float>& v, const std::vector<std::vector<float>>& m,
                     std::vector<float>* result);
void VectorDotMatrixPlusBias(const std::vector<float>& v, const std::vector<std::vector<float>>& m,
                             const std::vector<float>& bias, std::vector<float>* result);
