/*
 * Drives one call of a layer: checks the inputs, allocates the output, computes its channels
 * directly or as blocks on worker threads, and applies the nonlinearity in place. StartChannels
 * and FinishCall bracket the channel work, so a derived class can set up working data before it
 * and release that data after it.
 */
#include "nn/nn/Layer.h"

#include <algorithm>
#include <new>

#include "core/Check.h"
#include "core/RunMultithread.h"

std::vector<int> Layer::OutputShape(const std::vector<const Tensor*>& inputs) {
  return inputs.at(0)->shape_;
}

Tensor Layer::operator()(const std::vector<const Tensor*>& inputs, int thread_count) {
  IVC_CHECK(thread_count > 0);
  // Every kernel indexes its inputs by shape_; a tensor whose data disagrees would be read
  // outside its storage.
  for (const Tensor* input : inputs)
    IVC_CHECK(input != nullptr && input->MatchesShape());

  const std::vector<int> shape = OutputShape(inputs);
  Tensor output(shape);
  const int channels = shape[0];
  // An override that returns less than 1 is raised to 1, since the value is a divisor below.
  const int block = std::max(1, ChannelBlock());
  StartChannels(inputs, channels > block && thread_count > 1);
  if (channels == 1) {
    CalculateChannel(inputs, 0, &output);
  } else if (thread_count == 1 || channels <= block) {
    CalculateChannels(inputs, 0, channels, &output);
  } else {
    // The task count rounds up and the last task takes what is left: 10 channels in blocks of 4
    // make tasks of 4, 4 and 2. Each task writes its own channels, so output needs no lock.
    RunMultithread runner((channels + block - 1) / block, thread_count, [&](int index, int) {
      const int first = index * block;
      CalculateChannels(inputs, first, std::min(block, channels - first), &output);
    });
    runner.blockSignals(true);
    runner.Run();
    // A channel that ran out of memory was left unfinished; the caller must hear of it rather
    // than receive an output with zero channels.
    if (runner.ran_out_of_memory())
      throw std::bad_alloc();
  }
  FinishCall();
  SquashOutput(&output);
  return output;
}

void Layer::CalculateChannels(const std::vector<const Tensor*>& inputs, int first, int count,
                              Tensor* output) {
  for (int ch = first; ch < first + count; ++ch)
    CalculateChannel(inputs, ch, output);
}

void Layer::SquashOutput(Tensor* output) {
  if (nonlinearity_ == Squash::Nonlinearities::Softmax) {
    for (auto& channel : output->data_)
      for (auto& row : channel) {
        // Each softmax value depends on the whole row, so the result is built in a separate vector
        // and then replaces the row.
        std::vector<float> result;
        Squash::Softmax(row, &result);
        row = std::move(result);
      }
    return;
  }
  for (auto& channel : output->data_)
    for (auto& row : channel)
      SquashValues(nonlinearity_, row.data(), row.size());
}

bool Layer::SquashValues(Squash::Nonlinearities nonlinearity, float* values, size_t count) {
  const auto apply = [values, count](auto f) {
    for (size_t i = 0; i < count; ++i)
      values[i] = f(values[i]);
  };
  switch (nonlinearity) {
    case Squash::Nonlinearities::None:
      return true;
    case Squash::Nonlinearities::Softmax:
      return false;
    case Squash::Nonlinearities::Relu:
      // Source and target are the same array here. StoreSquashed returns from its Relu branch
      // before its own call to SquashValues, so the two functions do not call each other forever.
      StoreSquashed(nonlinearity, values, count, values);
      return true;
    case Squash::Nonlinearities::Sigmoid:
      apply(Squash::Sigmoid);
      return true;
    case Squash::Nonlinearities::Tanh:
      apply(Squash::Tanh);
      return true;
  }
  Squash::NonLinearity(nonlinearity);  // a value outside the enumeration: fatal
  return false;
}
