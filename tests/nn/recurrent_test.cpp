/*
 * Tests the LSTM layers from the inside out: the vector-matrix product, one direction of a layer,
 * both directions joined, and a stack ending in softmax. Small cases are compared with results
 * worked out by hand within a tolerance. Larger random cases compare two ways of computing the
 * same thing and must agree exactly, so a change in the order of float operations can break them.
 * The helpers at the top size and fill the weights, which has to happen before a layer is run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>
#include <string>

#include "nn/nn/BiLSTM.h"
#include "nn/nn/FrameMatrix.h"
#include "nn/nn/LinearLayer.h"
#include "nn/nn/Simd.h"
#include "nn/nn/VectorDotMatrix.h"

namespace {

using Rows = std::vector<std::vector<float>>;
using Squash::Nonlinearities;

// Gives the four cells weights of the right sizes. Cell 0 is the cell input and has no peephole
// weights; 1, 2 and 3 are the input, forget and output gates, as the hand-written step below uses
// them. Matrices have one row per source value and one column per unit.
void FillCells(LSTMLayer* layer, int inputs, float value) {
  for (int c = 0; c < 4; ++c) {
    LSTMCells& cell = layer->cells_[c];
    cell.bias_.assign(layer->size_, value);
    cell.reserved_.assign(layer->size_, 0.0f);
    cell.recurrent_weights_.assign(layer->size_, std::vector<float>(layer->size_, value));
    cell.input_weights_.assign(inputs, std::vector<float>(layer->size_, value));
    cell.peephole_weights_.assign(c == 0 ? 0 : layer->size_, value);
  }
}

// One unit, every weight 0, cell-input bias 1: z = tanh(1) and every gate 0.5 at every step.
void OneUnitByHand(LSTMLayer* layer) {
  FillCells(layer, 2, 0.0f);
  layer->cells_[0].bias_[0] = 1.0f;
}

void RandomCells(LSTMLayer* layer, int inputs, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(-0.6f, 0.6f);
  // Sets the sizes first; the loops then overwrite whatever exists, so cell 0 keeps its empty
  // peephole list.
  FillCells(layer, inputs, 0.0f);
  for (LSTMCells& cell : layer->cells_) {
    for (float& v : cell.bias_)
      v = dist(rng);
    for (auto* m : {&cell.recurrent_weights_, &cell.input_weights_})
      for (auto& row : *m)
        for (float& v : row)
          v = dist(rng);
    for (float& v : cell.peephole_weights_)
      v = dist(rng);
  }
}

Rows RandomSequence(int steps, int features, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(-1.5f, 1.5f);
  Rows rows(steps, std::vector<float>(features));
  for (auto& row : rows)
    for (float& v : row)
      v = dist(rng);
  return rows;
}

// The inputs differ widely on purpose: with all input weights 0 they must have no effect on the
// result.
const Rows kThreeSteps = {{0.3f, -2.0f}, {5.0f, 1.0f}, {0.0f, 0.0f}};
// The state follows s = 0.5 * s + 0.5 * tanh(1), giving 0.3808, 0.5712 and 0.6664; the output is
// 0.5 * tanh(s), so the first step is 0.5 * 0.3634 = 0.1817.
const float kHandSteps[] = {0.18170f, 0.25812f, 0.29130f};

TEST(VectorDotMatrix, SumsRowsInOrderFromZeroOrTheBias) {
  const Rows m = {{1, 2, 3}, {4, 5, 6}};
  // The starting value -7 shows that old contents are overwritten and not added to. The first
  // column is 1 * 1 + 2 * 4 = 9.
  std::vector<float> result(3, -7.0f);
  VectorDotMatrix({1, 2}, m, &result);
  EXPECT_EQ(result, (std::vector<float>{9, 12, 15}));
  VectorDotMatrixPlusBias({1, 2}, m, {1, 1, 1}, &result);
  EXPECT_EQ(result, (std::vector<float>{10, 13, 16}));
  // A longer result keeps its tail; a shorter one is refused.
  std::vector<float> longer(4, -7.0f);
  VectorDotMatrix({1, 2}, m, &longer);
  EXPECT_EQ(longer, (std::vector<float>{9, 12, 15, -7}));
  std::vector<float> shorter(2);
  EXPECT_THROW(VectorDotMatrix({1, 2}, m, &shorter), std::out_of_range);
  // The vector must have as many values as the matrix has rows.
  EXPECT_THROW(VectorDotMatrix({1}, m, &result), std::out_of_range);
}

TEST(LSTMLayer, OneUnitByHandForwardAndBackward) {
  for (bool backward : {false, true}) {
    SCOPED_TRACE(backward ? "backward" : "forward");
    LSTMLayer layer(1, backward);
    OneUnitByHand(&layer);
    for (bool reference : {false, true}) {
      if (reference)
        layer.CalculateReference(kThreeSteps);
      else
        layer.Calculate(kThreeSteps);
      ASSERT_EQ(layer.outputs_.size(), 3u);
      for (int t = 0; t < 3; ++t)
        EXPECT_NEAR(layer.outputs_[t][0], kHandSteps[backward ? 2 - t : t], 5e-6) << t;
    }
  }
}

TEST(LSTMLayer, OneStepWithEveryTermByHand) {
  // Two inputs, one unit, distinct weights per cell: the step written out in double precision.
  LSTMLayer layer(1, false);
  FillCells(&layer, 2, 0.0f);
  const float b[4] = {0.1f, -0.2f, 0.3f, 0.4f};
  const float w0[4] = {0.5f, 0.6f, -0.7f, 0.8f};
  const float w1[4] = {-0.3f, 0.2f, 0.9f, -0.4f};
  const float peep[4] = {0.0f, 0.25f, -0.5f, 1.5f};
  for (int c = 0; c < 4; ++c) {
    layer.cells_[c].bias_ = {b[c]};
    layer.cells_[c].input_weights_ = {{w0[c]}, {w1[c]}};
    layer.cells_[c].recurrent_weights_ = {{1.0f}};  // unused at step 0 (h = 0)
    if (c > 0)
      layer.cells_[c].peephole_weights_ = {peep[c]};
  }
  const double x0 = 0.7, x1 = -1.1;
  auto pre = [&](int c) { return b[c] + w0[c] * x0 + w1[c] * x1; };
  auto sigmoid = [](double v) { return 1.0 / (1.0 + std::exp(-v)); };
  // Here pre(0) = 0.1 + 0.35 + 0.33 = 0.78, so z is about 0.653, and pre(1) is 0, so i is 0.5. The
  // peepholes of these two gates look at the previous state, which is 0, and drop out.
  const double i = sigmoid(pre(1)), f = sigmoid(pre(2)), z = std::tanh(pre(0));
  const double s = f * 0.0 + i * z;
  // s is about 0.326, so the peephole adds 0.49 to pre(3) = 1.4 and moves the gate from about
  // 0.802 to 0.869.
  const double o = sigmoid(s * peep[3] + pre(3));  // the updated state, not the zero one
  layer.Calculate({{0.7f, -1.1f}});
  EXPECT_NEAR(layer.outputs_[0][0], o * std::tanh(s), 1e-6);
  EXPECT_GT(std::fabs(o - sigmoid(pre(3))), 1e-3);  // the peephole term is visible
}

TEST(LSTMLayer, FastFormEqualsStraightforwardFormExactly) {
  // Longer than one input block, so block boundaries are crossed in both directions.
  const int steps = LSTMLayer::kInputBlockFrames * 2 + 37;
  // 9 units give 36 columns: two-vector tiles, a four-column tile and single columns.
  const Rows sequence = RandomSequence(steps, 7, 11);
  for (bool avx2 : {true, false}) {
    // Runs the same comparison under a high and a low instruction set limit, so that both code
    // paths are held to the reference.
    simd::LimitIsa(avx2 ? simd::Isa::kAvx512 : simd::Isa::kSse);
    for (bool backward : {false, true}) {
      SCOPED_TRACE(std::string(backward ? "backward" : "forward") + (avx2 ? " avx2" : " sse"));
      for (int units : {9, 25}) {
        LSTMLayer fast(units, backward);
        RandomCells(&fast, 7, 3);
        // Copied before either form runs, so both start from the same weights.
        LSTMLayer reference = fast;
        fast.Calculate(sequence);
        reference.CalculateReference(sequence);
        ASSERT_EQ(fast.outputs_.size(), static_cast<size_t>(steps));
        for (int t = 0; t < steps; ++t)
          ASSERT_EQ(fast.outputs_[t], reference.outputs_[t]) << "step " << t;
      }
    }
  }
  // The limit is not tied to a layer and would outlast this test, so it is raised again for the
  // tests that follow.
  simd::LimitIsa(simd::Isa::kAvx512);
}

TEST(LSTMLayer, EverySequenceStartsFromZeroState) {
  LSTMLayer layer(3, false);
  RandomCells(&layer, 4, 5);
  const Rows sequence = RandomSequence(9, 4, 6);
  layer.Calculate(RandomSequence(20, 4, 7));
  layer.Calculate(sequence);
  const Rows second = layer.outputs_;
  // This copy last saw the 9-step sequence, while the layer had last seen the 20-step one when it
  // produced second; state carried over between calls could show as a difference.
  LSTMLayer fresh = layer;
  fresh.Calculate(sequence);
  EXPECT_EQ(second, fresh.outputs_);
  // An empty sequence must also clear the outputs of the call before.
  layer.Calculate({});
  EXPECT_TRUE(layer.outputs_.empty());
}

TEST(BiLSTM, WritesForwardThenBackwardPerRowThenItsNonlinearity) {
  for (Nonlinearities nonlinearity : {Nonlinearities::None, Nonlinearities::Tanh}) {
    BiLSTM layer(1, nonlinearity);
    OneUnitByHand(&layer.forward_);
    OneUnitByHand(&layer.backward_);
    Tensor input(std::vector<std::vector<std::vector<float>>>{kThreeSteps});
    const Tensor out = layer({&input}, 8);
    ASSERT_EQ(out.shape_, (std::vector<int>{1, 3, 2}));
    for (int t = 0; t < 3; ++t) {
      // In row 0 the forward half has taken one step and the backward half all three, so the row
      // holds 0.18170 and 0.29130 before the nonlinearity.
      const float forward = kHandSteps[t], backward = kHandSteps[2 - t];
      const bool squash = nonlinearity == Nonlinearities::Tanh;
      EXPECT_NEAR(out.data_[0][t][0], squash ? std::tanh(forward) : forward, 5e-6);
      EXPECT_NEAR(out.data_[0][t][1], squash ? std::tanh(backward) : backward, 5e-6);
    }
    if (nonlinearity == Nonlinearities::Tanh) {
      EXPECT_NEAR(out.data_[0][0][0], 0.179726f, 2e-6);  // tanh(0.18170)
    }
  }
}

TEST(BiLSTM, LayersHeldInOneBlockGiveTheLayersValuesExactly) {
  // A stack as the beat networks have it: a layer into a new block, two in place over it, then
  // the softmax layer; across input blocks in both directions.
  const int steps = LSTMLayer::kInputBlockFrames * 2 + 37;
  const int inputs = 7, units = 9;
  BiLSTM first(units, Nonlinearities::Tanh), second(units, Nonlinearities::Tanh),
      third(units, Nonlinearities::Tanh);
  unsigned seed = 20;
  // The first layer reads the 7 input features; the others read the 18 values per row that two
  // directions of 9 units write. Each direction gets its own seed, so swapped directions would not
  // go unnoticed.
  for (BiLSTM* layer : {&first, &second, &third})
    for (LSTMLayer* direction : {&layer->forward_, &layer->backward_})
      RandomCells(direction, layer == &first ? inputs : 2 * units, seed++);
  LinearLayer softmax(Nonlinearities::Softmax);
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  softmax.weights_.assign(2 * units, std::vector<float>(3));
  for (auto& row : softmax.weights_)
    for (float& v : row)
      v = dist(rng);
  softmax.bias_ = {0.1f, -0.2f, 0.3f};

  const Tensor input(
      std::vector<std::vector<std::vector<float>>>{RandomSequence(steps, inputs, 12)});
  Tensor layered = first({&input}, 1);
  // Kept as a copy, because layered is overwritten by the next two layers.
  const Tensor after_first = layered;
  layered = second({&layered}, 1);
  layered = third({&layered}, 1);
  const Tensor expected = softmax({&layered}, 1);

  const FrameMatrix rows = ToFrameMatrix(input);
  FrameMatrix block = first.Apply(MatrixRows(rows));
  EXPECT_EQ(ToTensor(block).data_, after_first.data_);
  // Starts empty and is handed to both in-place calls, so the third layer must give exact values
  // whatever the second left in it.
  std::vector<float> forward;
  second.ApplyInPlace(&block, &forward);
  third.ApplyInPlace(&block, &forward);
  EXPECT_EQ(ToTensor(block).data_, layered.data_);
  EXPECT_EQ(ToTensor(softmax.Apply(block)).data_, expected.data_);
}

TEST(BiLSTM, NoRowsGiveNoRows) {
  BiLSTM layer(4, Nonlinearities::Tanh);
  FillCells(&layer.forward_, 3, 0.1f);
  FillCells(&layer.backward_, 3, 0.1f);
  Tensor input({1, 0, 3});
  // The width is still 2 * 4 = 8, although there is no row to take it from.
  EXPECT_EQ(layer({&input}, 1).shape_, (std::vector<int>{1, 0, 8}));
}

TEST(BiLSTMDeathTest, IncompleteWeightsOrShortRowsStopTheProgram) {
  BiLSTM layer(2, Nonlinearities::Tanh);
  FillCells(&layer.forward_, 3, 0.1f);
  FillCells(&layer.backward_, 3, 0.1f);
  Tensor short_rows({1, 2, 2});
  // The statement runs in a child process, so the layer here stays intact for the next case. The
  // rows have 2 values where the weights expect 3.
  EXPECT_DEATH(layer({&short_rows}, 1), "x.size\\(\\) == inputs");
  // Done after the first case, because the layer stays incomplete from here on.
  layer.backward_.cells_[2].peephole_weights_.clear();
  Tensor input({1, 2, 3});
  EXPECT_DEATH(layer({&input}, 1), "peephole_weights_");
}

}  // namespace
