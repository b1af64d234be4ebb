#pragma once

#include <vector>

#include "nn/nn/Conv.h"
#include "nn/nn/Simd.h"

// Working buffers that the one-thread calls of a network's convolutions reuse, one layer after
// another. Made afresh at every call, buffers this large would go back to the system when freed
// and come back as new pages to fault in. Copies start empty: each copy of a network fills its
// own.
struct LayerScratch {
  LayerScratch() = default;
  LayerScratch(const LayerScratch&) {}
  LayerScratch& operator=(const LayerScratch&) { return *this; }

  ConvInputRows padded;               // Conv: the padded input rows of a band
  simd::AlignedFloats spectra, sums;  // FFTConv: input spectra and their products of a step
};
