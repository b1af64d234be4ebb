#include "nn/AllInWindowNet.h"

#include <utility>

#include "core/Check.h"
#include "nn/NetWeights.h"

using N = Squash::Nonlinearities;

// Batch norm then convolution of group n, in the argument order the blocks take.
#define IVC_GROUP(n)                                                                    \
  conv_##n##_batch_norm_running_mean, conv_##n##_batch_norm_running_var,                \
      conv_##n##_batch_norm_weight, conv_##n##_batch_norm_bias, conv_##n##_conv_weight, \
      conv_##n##_conv_bias

AllInWindowNet::AllInWindowNet(int window_frames, int frames_per_unit, int context_units_before,
                               int context_units_after)
    : layer_1_(conv_1_layer_norm_scaling_weight, conv_1_layer_norm_scaling_bias, conv_1_conv_weight,
               conv_1_conv_bias, N::Relu, true),
      layer_2_(IVC_GROUP(2), N::Relu, true),
      layer_3_({3, 3}, {2, 2}, {1, 1}, N::None),
      layer_4_(IVC_GROUP(3), N::Relu, true),
      layer_5_(IVC_GROUP(4), N::None, true),
      layer_6_(N::Relu),
      layer_7_({2, 2}, {2, 2}, {0, 0}, N::None),
      layer_8_(IVC_GROUP(5), N::Relu, true),
      layer_9_(IVC_GROUP(6), N::None, true),
      layer_10_(N::Relu),
      layer_11_(IVC_GROUP(7), N::Relu, true),
      layer_12_(IVC_GROUP(8), N::None, true),
      layer_13_(N::Relu),
      layer_14_(IVC_GROUP(9), N::Relu, true),
      layer_15_(IVC_GROUP(10), N::None, true),
      layer_16_(N::Relu),
      layer_17_(IVC_GROUP(11), N::Relu, true),
      layer_18_(IVC_GROUP(12), N::None, true),
      layer_19_(N::Relu),
      layer_20_(IVC_GROUP(13), N::Sigmoid, true),
      // The factor 3 is the pooled columns of one unit of 12 frames in the standard window.
      layer_21_({{0, 1, 1},
                 {0, -1, 1},
                 {3 * context_units_before,
                  3 * (window_frames / frames_per_unit - context_units_after), 1}}) {
  IVC_CHECK(frames_per_unit > 0);
}

#undef IVC_GROUP

Tensor AllInWindowNet::Run(const Tensor& input, int thread_count) {
  IVC_CHECK(input.shape_.size() == 3 && input.shape_[0] == 1 && input.MatchesShape());
  // Each block normalises its input in place once the network no longer needs it.
  Tensor current = layer_1_({&input}, thread_count);
  current = layer_2_(std::move(current), thread_count);
  current = layer_3_({&current}, thread_count);
  Tensor saved = current;
  current = layer_4_(std::move(current), thread_count);
  current = layer_5_(std::move(current), thread_count);
  // A 25-channel saved tensor against 50 current channels: Sum repeats it over both halves.
  current = layer_6_({&saved, &current}, thread_count);
  current = layer_7_({&current}, thread_count);
  saved = current;
  current = layer_8_(std::move(current), thread_count);
  current = layer_9_(std::move(current), thread_count);
  current = layer_10_({&saved, &current}, thread_count);
  saved = current;
  current = layer_11_(std::move(current), thread_count);
  current = layer_12_(std::move(current), thread_count);
  current = layer_13_({&saved, &current}, thread_count);
  saved = current;
  current = layer_14_(std::move(current), thread_count);
  current = layer_15_(std::move(current), thread_count);
  current = layer_16_({&saved, &current}, thread_count);
  saved = current;
  current = layer_17_(std::move(current), thread_count);
  current = layer_18_(std::move(current), thread_count);
  current = layer_19_({&saved, &current}, thread_count);
  current = layer_20_(std::move(current), thread_count);
  // Keeps channel 0 and the central columns; channel 1 is computed and dropped.
  return layer_21_({&current}, thread_count);
}

Tensor AllInWindowNet::Process(const Tensor& input) {
  return Run(input, 1);
}
