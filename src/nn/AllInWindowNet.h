#pragma once

#include "nn/nn/ConvLayer.h"
#include "nn/nn/ConvLayerNorm.h"
#include "nn/nn/FFTConvLayer.h"
#include "nn/nn/LayerScratch.h"
#include "nn/nn/MaxPool.h"
#include "nn/nn/Slice.h"
#include "nn/nn/Sum.h"
#include "nn/nn/Tensor.h"

// The note network: one window of the main spectrogram in, note-onset scores per piano key and
// 40 ms step out.
//
// Input: a (1, 352, 720) tensor, rows the frequency bins (4 per semitone, key k at rows 4k to
// 4k + 3, A0 = key 0), columns frames of 10 ms (a 7.2 s window). Output: a (1, 88, 138) tensor
// of values in [0, 1], row k key k, column j covering window frames 84 + 4j to 87 + 4j; the first
// and last 84 frames are context only. Other window sizes follow the same rules but must give
// the final slice its columns (at least 633 frames).
//
// The layers refer to the process-wide weight containers (NetWeights.h), which must hold their
// values before a network is built and outlive it. A network serves one call at a time (its FFT
// layers keep per-call working data); give each thread its own copy of one network. Copies refer
// to the same weights and share the kernel spectra of the FFT layers read-only.
class AllInWindowNet {
 public:
  // The arguments only place the final slice: it keeps pooled columns 3 * context_units_before
  // up to 3 * (window_frames / frames_per_unit - context_units_after). The program passes
  // (720, 12, 7, 7): columns 21 to 158.
  AllInWindowNet(int window_frames, int frames_per_unit, int context_units_before,
                 int context_units_after);

  // Runs the 21 layers with the channels of each spread over thread_count (at least 1) threads;
  // the values do not depend on thread_count. One thread makes layers 1 to 7 row by row, so
  // that their wide outputs are never held whole.
  Tensor Run(const Tensor& input, int thread_count);
  // Run(input, 1): the program spreads its windows over threads, not the channels of a window.
  Tensor Process(const Tensor& input);

 private:
  // Working tensors of the one-thread run.
  struct Tensors {
    Tensor current, first, second;
  };

  // Every layer on the calling thread: the blocks normalise their input as they read it and
  // apply their nonlinearity as they store, into the working tensors.
  Tensor RunOnOneThread(const Tensor& input);
  // Layers 1 to 3 (the saved tensor of the first residual block) and layers 4 to 7 on it, made
  // a few output rows at a time on the calling thread, into *out.
  void StreamedFront(const Tensor& input, Tensor* out);
  void StreamedFirstBlock(const Tensor& saved, Tensor* out);
  // One residual block: t.current = sum(t.current, second(first(t.current))).
  template <class First, class Second>
  void Block(First& first, Second& second, Sum& sum, Tensors& t);

  ConvLayerNorm layer_1_;
  ConvLayer layer_2_;
  MaxPool layer_3_;
  ConvLayer layer_4_;
  ConvLayer layer_5_;
  Sum layer_6_;
  MaxPool layer_7_;
  ConvLayer layer_8_;
  ConvLayer layer_9_;
  Sum layer_10_;
  FFTConvLayer layer_11_;
  ConvLayer layer_12_;
  Sum layer_13_;
  FFTConvLayer layer_14_;
  FFTConvLayer layer_15_;
  Sum layer_16_;
  FFTConvLayer layer_17_;
  FFTConvLayer layer_18_;
  Sum layer_19_;
  ConvLayer layer_20_;
  Slice layer_21_;
  // Buffers of the one-thread run, kept from window to window.
  LayerScratch scratch_;
};
