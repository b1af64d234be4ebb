// Times every layer shape of the note network on one full 720-frame window (1 x 352 x 720),
// with the straightforward cell-by-cell loops and with the fast kernels, and says whether the
// two give identical outputs. Weights are random: only shapes and arithmetic matter here.
//
// Usage: nn_layers [repetitions of the fast kernels, default 3] [--fast-only]

#include <time.h>
#include <algorithm>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "nn/nn/ConvLayer.h"
#include "nn/nn/ConvLayerNorm.h"
#include "nn/nn/FFTConvLayer.h"
#include "nn/nn/MaxPool.h"
#include "nn/nn/Slice.h"
#include "nn/nn/StraightLayers.h"
#include "nn/nn/Sum.h"

namespace {

using Squash::Nonlinearities;

// A single generator with a fixed seed feeds the input and the weight groups, so a run repeats the
// same values. Adding, removing or reordering draws changes the values drawn after that point.
std::mt19937 rng(20261221);

std::vector<float> Uniform(int n, float lo, float hi) {
  std::uniform_real_distribution<float> dist(lo, hi);
  std::vector<float> v(n);
  for (float& x : v)
    x = dist(rng);
  return v;
}

// One weight group: kernel, bias and the normalisation vectors of its input channels.
struct Group {
  // Indexed by output channel, input channel, kernel row and kernel column, as MakeGroup fills it.
  ConvWeights kernel;
  // The bias has one value per output channel, the other four one per input channel, because
  // normalisation comes before the convolution.
  std::vector<float> bias, mean, variance, weight, shift;
};

std::unique_ptr<Group> MakeGroup(int out, int in, int kh, int kw) {
  auto g = std::make_unique<Group>();
  // The limit shrinks with the number of inputs to one output cell, so sums stay of similar size
  // whatever the kernel. For 12 channels and a 1x7 kernel that is 84 inputs and a limit of about
  // 0.109.
  const float scale = 1.0f / std::sqrt(static_cast<float>(in * kh * kw));
  g->kernel.assign(out, std::vector<std::vector<std::vector<float>>>(
                            in, std::vector<std::vector<float>>(kh, std::vector<float>(kw))));
  std::uniform_real_distribution<float> dist(-scale, scale);
  for (auto& a : g->kernel)
    for (auto& b : a)
      for (auto& c : b)
        for (float& v : c)
          v = dist(rng);
  g->bias = Uniform(out, -0.1f, 0.1f);
  g->mean = Uniform(in, -0.2f, 0.2f);
  // Kept well above zero, since batch normalisation divides by the root of the variance.
  g->variance = Uniform(in, 0.5f, 1.5f);
  g->weight = Uniform(in, 0.8f, 1.2f);
  g->shift = Uniform(in, -0.1f, 0.1f);
  return g;
}

// Counts the calling thread only: work handed to other threads is missing from it, which is why
// the eight-thread runs are timed by the clock.
double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec * 1e-6;
}

// Best of the repetitions. One-thread runs are timed by this thread's processor time, which
// time the machine gives to other work does not inflate; runs on several threads by the clock.
double Milliseconds(const std::function<void()>& f, int repetitions, bool one_thread = true) {
  // Larger than any real timing, so the first repetition replaces it. With no repetitions it would
  // be returned as it is; the callers pass at least one.
  double best = 1e300;
  for (int i = 0; i < repetitions; ++i) {
    const double cpu_start = ThreadCpuMs();
    const auto start = std::chrono::steady_clock::now();
    f();
    const auto end = std::chrono::steady_clock::now();
    const double ms = one_thread ? ThreadCpuMs() - cpu_start
                                 : std::chrono::duration<double, std::milli>(end - start).count();
    best = std::min(best, ms);
  }
  return best;
}

// Multiply-adds of a convolution with this kernel on this output, counted as two operations.
double ConvFlops(int out, int in, int kh, int kw, const Tensor& output) {
  // The leading 2.0 makes the whole product a double. In int it could overflow, as a 50x50x21x1
  // kernel alone needs 105,000 operations per output cell. The output must be that of the layer
  // being counted, so callers pass `current` after the layer has run.
  return 2.0 * out * in * kh * kw * output.shape_[1] * output.shape_[2];
}

struct Row {
  std::string name;
  double straight_ms = -1;  // -1: the layer has one form only
  double fast_ms = 0;
  double fast8_ms = 0;
  double flops = 0;  // of the direct form, for convolutions
  // Stays true for a layer that was not compared, so such a row cannot make the exit status fail.
  bool identical = true;
};

}  // namespace

int main(int argc, char** argv) {
  // Text that is not a number reads as 0 and becomes one repetition. The flag is looked for only
  // in second place, so a count must come before it.
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const bool fast_only = argc > 2 && std::string(argv[2]) == "--fast-only";

  Tensor input({1, 352, 720});
  {
    // Spectrogram-like: non-negative amplitudes.
    std::uniform_real_distribution<float> dist(0.0f, 3000.0f);
    for (auto& row : input.data_[0])
      for (float& v : row)
        v = dist(rng);
  }

  std::vector<Row> rows;
  // `current` is the output of the latest layer and the input of the next; `saved` is the earlier
  // output that the next sum adds to it.
  Tensor current = input, saved;

  // `straight_conv` is a pair: the block's own normalisation, then the cell-by-cell convolution.
  // Both are timed together, so that the straight figure covers the same work as the whole block.
  const auto run_conv = [&](const char* name, auto& block, auto straight_conv, bool save_after) {
    Row row;
    row.name = name;
    Tensor fast;
    row.fast_ms = Milliseconds([&] { fast = block({&current}, 1); }, repetitions);
    // Only the time is kept: the result on eight threads is dropped and takes no part in the
    // comparison.
    row.fast8_ms = Milliseconds([&] { block({&current}, 8); }, repetitions, false);
    if (!fast_only) {
      Tensor slow;
      row.straight_ms = Milliseconds(
          [&] {
            const Tensor normalised = straight_conv.first({&current}, 1);
            slow = straight_conv.second(normalised);
          },
          1);
      // Exact equality without tolerance: one value that differs in its last bit makes the layer
      // "NO".
      row.identical = fast.data_ == slow.data_;
    }
    // Replaced only now, because all the runs above read their input through `&current`. The next
    // layer gets the fast result, so a difference in one layer does not spread to the rows after
    // it.
    current = std::move(fast);
    if (save_after)
      saved = current;
    // The row goes in without its operation count; the caller sets that through `rows.back()`
    // straight afterwards.
    rows.push_back(row);
  };
  const auto run_simple = [&](const char* name, Layer& layer, bool with_saved, bool save_after,
                              std::function<Tensor()> straight) {
    Row row;
    row.name = name;
    std::vector<const Tensor*> inputs;
    // The saved output goes before the current one, so the order of a sum's inputs is fixed.
    if (with_saved)
      inputs.push_back(&saved);
    inputs.push_back(&current);
    Tensor fast;
    row.fast_ms = Milliseconds([&] { fast = layer(inputs, 1); }, repetitions);
    row.fast8_ms = Milliseconds([&] { layer(inputs, 8); }, repetitions, false);
    // An empty function marks a layer with one form: its straight time stays -1 and the table says
    // so.
    if (straight && !fast_only) {
      Tensor slow;
      row.straight_ms = Milliseconds([&] { slow = straight(); }, 1);
      row.identical = fast.data_ == slow.data_;
    }
    current = std::move(fast);
    if (save_after)
      saved = current;
    rows.push_back(row);
  };

  // The layers of the note network, in order, with their kernels.
  auto g1 = MakeGroup(12, 1, 7, 1);
  ConvLayerNorm l1({1.0f}, {0.0f}, g1->kernel, g1->bias, Nonlinearities::Relu, true);
  run_conv("1 layer norm + conv 12x1x7x1 relu", l1,
           std::make_pair(
               [&](const std::vector<const Tensor*>& in, int t) { return l1.layer_norm_(in, t); },
               [&](const Tensor& x) { return straight::Conv(l1.conv_, x); }),
           false);
  rows.back().flops = ConvFlops(12, 1, 7, 1, current);

  // Held by pointer, so that a reference to a group stays valid when the vector grows, and each
  // group outlives the block built from it.
  std::vector<std::unique_ptr<Group>> groups;
  const auto conv_block = [&](const char* name, int out, int in, int kh, int kw, Nonlinearities nl,
                              bool save_after) {
    groups.push_back(MakeGroup(out, in, kh, kw));
    Group& g = *groups.back();
    ConvLayer block(g.mean, g.variance, g.weight, g.shift, g.kernel, g.bias, nl, true);
    run_conv(name, block,
             std::make_pair([&](const std::vector<const Tensor*>& x,
                                int t) { return block.batch_norm_(x, t); },
                            [&](const Tensor& x) { return straight::Conv(block.conv_, x); }),
             save_after);
    rows.back().flops = ConvFlops(out, in, kh, kw, current);
  };
  // The same as `conv_block`, except that the reference is the straightforward FFT form, so
  // "identical" compares two FFT computations, not an FFT with a direct sum. The operations are
  // still counted for the direct form.
  const auto fft_block = [&](const char* name, int out, int in, int kh, int kw, Nonlinearities nl) {
    groups.push_back(MakeGroup(out, in, kh, kw));
    Group& g = *groups.back();
    FFTConvLayer block(g.mean, g.variance, g.weight, g.shift, g.kernel, g.bias, nl, true);
    run_conv(name, block,
             std::make_pair([&](const std::vector<const Tensor*>& x,
                                int t) { return block.batch_norm_(x, t); },
                            [&](const Tensor& x) { return straight::FFTConv(block.fft_conv_, x); }),
             false);
    rows.back().flops = ConvFlops(out, in, kh, kw, current);
  };
  // A pooled output is always saved, as the shortcut for the next sum.
  const auto pool = [&](const char* name, std::vector<int> kernel, std::vector<int> strides,
                        std::vector<int> padding) {
    MaxPool layer(kernel, strides, padding, Nonlinearities::None);
    const Tensor in = current;
    run_simple(name, layer, false, true, [&] { return straight::MaxPool(layer, in); });
  };
  const auto sum = [&](const char* name, bool save_after) {
    Sum layer(Nonlinearities::Relu);
    run_simple(name, layer, true, save_after, nullptr);
  };

  // The order matters: each layer's input channels must equal the output channels of the one
  // before, here 12 from layer 1.
  conv_block("2 batch norm + conv 25x12x1x7 relu", 25, 12, 1, 7, Nonlinearities::Relu, false);
  pool("3 max pool 3x3 stride 2 border 1", {3, 3}, {2, 2}, {1, 1});
  conv_block("4 batch norm + conv 25x25x5x1 relu", 25, 25, 5, 1, Nonlinearities::Relu, false);
  conv_block("5 batch norm + conv 50x25x1x5", 50, 25, 1, 5, Nonlinearities::None, false);
  // Adds the 25 channels saved by pool 3 to the 50 of layer 5. The result need not be saved,
  // because pool 7 saves its own output before the next sum.
  sum("6 sum 25 + 50 channels relu", false);
  pool("7 max pool 2x2 stride 2", {2, 2}, {2, 2}, {0, 0});
  conv_block("8 batch norm + conv 50x50x9x1 relu", 50, 50, 9, 1, Nonlinearities::Relu, false);
  conv_block("9 batch norm + conv 50x50x1x9", 50, 50, 1, 9, Nonlinearities::None, false);
  sum("10 sum relu", true);
  fft_block("11 batch norm + fft conv 50x50x21x1 relu", 50, 50, 21, 1, Nonlinearities::Relu);
  conv_block("12 batch norm + conv 50x50x1x5", 50, 50, 1, 5, Nonlinearities::None, false);
  sum("13 sum relu", true);
  fft_block("14 batch norm + fft conv 50x50x31x1 relu", 50, 50, 31, 1, Nonlinearities::Relu);
  fft_block("15 batch norm + fft conv 50x50x1x11", 50, 50, 1, 11, Nonlinearities::None);
  sum("16 sum relu", true);
  fft_block("17 batch norm + fft conv 50x50x41x1 relu", 50, 50, 41, 1, Nonlinearities::Relu);
  fft_block("18 batch norm + fft conv 50x50x1x11", 50, 50, 1, 11, Nonlinearities::None);
  sum("19 sum relu", false);
  conv_block("20 batch norm + conv 2x50x1x45 sigmoid", 2, 50, 1, 45, Nonlinearities::Sigmoid,
             false);
  // Start, end and step per axis. The end is exclusive: 21 to 159 keeps the 138 columns 21 to 158.
  Slice slice({{0, 1, 1}, {0, -1, 1}, {21, 159, 1}});
  run_simple("21 slice channel 0, columns 21-158", slice, false, false, nullptr);

  std::printf("note-network layers on one 1 x 352 x 720 window (fast: best of %d)\n", repetitions);
  std::printf(
      "(one-thread times are this thread's processor time; GFLOP/s counts the direct\n"
      "form's multiply-adds as two operations, also for the FFT layers)\n");
  std::printf("%-44s %14s %10s %8s %12s  %s\n", "layer", "straight ms", "fast ms", "GFLOP/s",
              "fast 8 thr", "identical");
  double straight_total = 0, fast_total = 0, fast8_total = 0, flops_total = 0;
  bool all_identical = true;
  for (const Row& row : rows) {
    const bool compared = !fast_only && row.straight_ms >= 0;
    char straight[32];
    if (compared)
      std::snprintf(straight, sizeof straight, "%.1f", row.straight_ms);
    else
      std::snprintf(straight, sizeof straight, fast_only ? "(skipped)" : "(one form)");
    char gflops[32] = "";
    // Operations per millisecond times 1e-6 are GFLOP/s: 2e9 operations in 100 ms give 20.
    if (row.flops > 0)
      std::snprintf(gflops, sizeof gflops, "%.1f", row.flops / row.fast_ms * 1e-6);
    std::printf("%-44s %14s %10.1f %8s %12.1f  %s\n", row.name.c_str(), straight, row.fast_ms,
                gflops, row.fast8_ms, compared ? (row.identical ? "yes" : "NO") : "-");
    flops_total += row.flops;
    // A layer with one form adds its fast time, so that both totals cover the same list of layers.
    straight_total += compared ? row.straight_ms : row.fast_ms;
    // The total adds up the best time of each layer, which may come from different repetitions;
    // the whole window is never timed in one go.
    fast_total += row.fast_ms;
    fast8_total += row.fast8_ms;
    all_identical = all_identical && row.identical;
  }
  char straight[32];
  // With "(skipped)" as the format, the total is an unused extra argument, which printf-style
  // functions ignore.
  std::snprintf(straight, sizeof straight, fast_only ? "(skipped)" : "%.1f", straight_total);
  char whole_gflops[32];
  // The time includes pools, sums and the slice, which add no operations, so this rate is below
  // that of the convolutions alone.
  std::snprintf(whole_gflops, sizeof whole_gflops, "%.1f", flops_total / fast_total * 1e-6);
  std::printf("%-44s %14s %10.1f %8s %12.1f  %s\n", "whole window", straight, fast_total,
              whole_gflops, fast8_total, fast_only ? "-" : (all_identical ? "yes" : "NO"));
  std::printf("output shape %d x %d x %d; target: whole window under 1000 ms on one core\n",
              current.shape_[0], current.shape_[1], current.shape_[2]);
  // The status reports only whether the compared outputs match; missing the time target does not
  // change it, and with --fast-only it is 0.
  return all_identical ? 0 : 1;
}
