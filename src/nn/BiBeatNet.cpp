/*
 * Computes class probabilities per frame by passing the feature rows through three bidirectional
 * layers in turn and then the softmax layer. The tensor form of Process converts its input and
 * output around the row form, which does the work. Parameters have to be loaded and then scaled
 * before either is called.
 */
#include "nn/BiBeatNet.h"

#include "core/Check.h"

namespace {

void ScaleValues(std::vector<float>* values) {
  for (float& v : *values)
    v *= BiBeatNet::kParameterScale;
}

void ScaleValues(std::vector<std::vector<float>>* rows) {
  for (auto& row : *rows)
    ScaleValues(&row);
}

}  // namespace

// hidden_size_ is declared ahead of the layers and so is initialised before bilstm2_ and bilstm3_
// read it.
BiBeatNet::BiBeatNet()
    : hidden_size_(kHiddenSize),
      bilstm1_(kHiddenSize, Squash::Nonlinearities::Tanh),
      bilstm2_(hidden_size_, Squash::Nonlinearities::Tanh),
      bilstm3_(hidden_size_, Squash::Nonlinearities::Tanh),
      linear_(Squash::Nonlinearities::Softmax) {}

std::vector<BiLSTM*> BiBeatNet::BiLSTMLayers() {
  return {&bilstm1_, &bilstm2_, &bilstm3_};
}

std::vector<LinearLayer*> BiBeatNet::LinearLayers() {
  return {&linear_};
}

// The factor is applied in place at each call; a second call would leave the parameters at about
// 0.283 of their loaded values.
void BiBeatNet::Scale() {
  for (BiLSTM* layer : BiLSTMLayers())
    for (LSTMLayer* direction : {&layer->forward_, &layer->backward_})
      for (LSTMCells& cell : direction->cells_) {
        ScaleValues(&cell.bias_);
        ScaleValues(&cell.recurrent_weights_);
        ScaleValues(&cell.input_weights_);
        ScaleValues(&cell.peephole_weights_);
      }
  ScaleValues(&linear_.weights_);
  ScaleValues(&linear_.bias_);
}

Tensor BiBeatNet::Process(const Tensor& input, int thread_count) {
  IVC_CHECK(input.shape_.size() == 3 && input.shape_[0] == 1 && input.shape_[2] == kFeatureCount);
  IVC_CHECK(thread_count > 0);
  const FrameMatrix features = ToFrameMatrix(input);
  return ToTensor(Process(MatrixRows(features)));
}

FrameMatrix BiBeatNet::Process(const RowSource& input) {
  IVC_CHECK(input.columns() == kFeatureCount);
  FrameMatrix current = bilstm1_.Apply(input);
  // Shared by both in-place layers, so the second can reuse the first one's buffer.
  std::vector<float> forward;
  bilstm2_.ApplyInPlace(&current, &forward);
  bilstm3_.ApplyInPlace(&current, &forward);
  // Swapping with an empty vector releases the memory, which clear() would keep, before the last
  // layer makes its output.
  std::vector<float>().swap(forward);
  return linear_.Apply(current);
}
