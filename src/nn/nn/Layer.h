#pragma once

#include <cstring>
#include <vector>

#include "nn/nn/Simd.h"
#include "nn/nn/Squash.h"
#include "nn/nn/Tensor.h"

// Abstract base of every network layer. A layer states the shape of its output and computes the
// output one channel at a time; the call operator allocates the output (zero-filled), runs the
// channels on the calling thread or spread over worker threads, then applies the nonlinearity.
//
// CalculateChannel(s) of one call may run concurrently for different channels, so it only reads the
// inputs and the layer's members and writes only its own channel of the output. OutputShape and
// SquashOutput run alone on the calling thread. One layer object serves one call at a time.
class Layer {
 public:
  explicit Layer(Squash::Nonlinearities nonlinearity = Squash::Nonlinearities::None)
      : nonlinearity_(nonlinearity) {}
  virtual ~Layer() = default;

  // The (channels, rows, columns) shape of the output for these inputs. The base version is the
  // shape of the first input.
  virtual std::vector<int> OutputShape(const std::vector<const Tensor*>& inputs);
  // Computes one channel of output, which the caller allocated with OutputShape's shape and
  // filled with 0.
  virtual void CalculateChannel(const std::vector<const Tensor*>& inputs, int channel,
                                Tensor* output) = 0;
  // Computes channels [first, first + count); the base version calls CalculateChannel for each.
  // A kernel that serves several channels at once overrides it, and ChannelBlock says how many
  // channels one worker's share should hold.
  virtual void CalculateChannels(const std::vector<const Tensor*>& inputs, int first, int count,
                                 Tensor* output);
  virtual int ChannelBlock() const { return 1; }

  // Computes the output for inputs. thread_count (at least 1) is the number of threads the
  // channels may be spread over; a one-channel output or one thread runs on the calling thread.
  // Running out of memory on any thread throws std::bad_alloc to the caller.
  Tensor operator()(const std::vector<const Tensor*>& inputs, int thread_count);

  // Applies nonlinearity_ to output in place (Softmax row by row along the columns).
  void SquashOutput(Tensor* output);
  // Applies an element-wise nonlinearity (None, Relu, Sigmoid, Tanh) to count values in place,
  // with the very functions of SquashOutput; false, changing nothing, for Softmax.
  static bool SquashValues(Squash::Nonlinearities nonlinearity, float* values, size_t count);
  // Copies count values to target with an element-wise nonlinearity, as SquashValues would on
  // the copy; Relu and None inline, four lanes at a time.
  static void StoreSquashed(Squash::Nonlinearities nonlinearity, const float* values, size_t count,
                            float* target) {
    size_t i = 0;
    if (nonlinearity == Squash::Nonlinearities::Relu) {
      for (; i + 4 <= count; i += 4) {
        const simd::Float4 v = simd::LoadVector<simd::Float4>(values + i);
        const simd::Float4 r = v > 0.0f ? v : simd::Float4{};  // each lane Squash::Relu
        std::memcpy(target + i, &r, sizeof r);
      }
      for (; i < count; ++i)
        target[i] = Squash::Relu(values[i]);
      return;
    }
    for (; i + 4 <= count; i += 4)
      std::memcpy(target + i, values + i, 4 * sizeof(float));
    for (; i < count; ++i)
      target[i] = values[i];
    SquashValues(nonlinearity, target, count);
  }

  Squash::Nonlinearities nonlinearity_;

 protected:
  // Called on the calling thread after OutputShape and before the first channel; parallel says
  // whether the channels will run on several threads at once.
  virtual void StartChannels(const std::vector<const Tensor*>& /*inputs*/, bool /*parallel*/) {}
  // Called on the calling thread once every channel is done, before the nonlinearity; a layer
  // that keeps working data for one call only releases it here.
  virtual void FinishCall() {}
};
