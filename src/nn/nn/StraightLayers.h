#pragma once

#include "nn/nn/Conv.h"
#include "nn/nn/FFTConv.h"
#include "nn/nn/MaxPool.h"

// The straightforward loops of the layers whose kernels are reordered for speed: every output
// cell is computed on its own, exactly in the order its layer defines, on the calling thread.
// They are the oracle the fast kernels must match to the bit (tests, bench/nn_layers), not a
// second code path of the networks. Each applies the layer's nonlinearity like the call operator.
namespace straight {

// Cell by cell: bias, then input rows, input columns, input channels innermost.
Tensor Conv(::Conv& layer, const Tensor& input);
// Cell by cell: the window's rows, then its columns, from -9e10.
Tensor MaxPool(::MaxPool& layer, const Tensor& input);
// Per output channel and line: every input channel's line transformed again, its product with
// the kernel spectrum accumulated, one inverse transform.
Tensor FFTConv(::FFTConv& layer, const Tensor& input);

}  // namespace straight
