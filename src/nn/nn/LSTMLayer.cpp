/*
 * Runs one LSTM direction over a sequence. The Calculate overloads check weights and sizes, then
 * tell Run through callbacks where each step's row is read and written. Run packs the weights of
 * the four cells side by side and works in blocks: it computes the input products of a block with
 * the SSE or AVX2 kernel, then walks the recurrence step by step. CalculateReference takes the
 * plain route through LSTMCells, so a change to the order of arithmetic in one form has to be made
 * in the other too.
 */
#include "nn/nn/LSTMLayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/Check.h"
#include "nn/nn/Simd.h"

// Vector types are passed between inline functions only; their ABI never crosses a library.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

// These indexes also fix the packed column order, which Run spells out as the offsets 0, n, 2 * n
// and 3 * n; renumbering them means changing those offsets as well.
constexpr int kCellInput = 0;
constexpr int kInputGate = 1;
constexpr int kForgetGate = 2;
constexpr int kOutputGate = 3;

// Shared by Run and CalculateReference, so both round the output at the same point.
float OutputOf(float o, float s) {
  return static_cast<float>(static_cast<double>(o) * std::tanh(static_cast<double>(s)));
}

// Input products of a block of frames: u[b * g + j] (already holding bias[j]) adds
// w[i * g + j] * x[b][i] for i = 0, 1, ... in ascending order. Four frames and two vectors of
// columns are kept in registers while the inputs are walked; each lane sees exactly the scalar
// operations of its value (a product, then a sum, never fused), so the result does not depend
// on the vector width or the blocking.
using simd::Broadcast;
using simd::Float4;
using simd::Float8;
using simd::LoadVector;

// Columns [j0, j0 + kVectors * lanes of V) of kFrames frames.
template <class V, int kFrames, int kVectors>
__attribute__((always_inline)) inline void InputProductsTile(const float* w, size_t inputs, int g,
                                                             const float* const* x, int j0,
                                                             float* u) {
  constexpr int kLanes = static_cast<int>(sizeof(V) / sizeof(float));
  // The sums start from what u already holds and go back to memory only after the last input. Four
  // frames by two vectors make 8 sums; with 2 weight vectors and one broadcast input that is 11 of
  // the 16 vector registers of x86-64.
  V acc[kFrames][kVectors];
  for (int b = 0; b < kFrames; ++b)
    for (int v = 0; v < kVectors; ++v)
      acc[b][v] = LoadVector<V>(u + static_cast<size_t>(b) * g + j0 + v * kLanes);
  for (size_t i = 0; i < inputs; ++i) {
    V wv[kVectors];
    for (int v = 0; v < kVectors; ++v)
      wv[v] = LoadVector<V>(w + i * g + j0 + v * kLanes);
    for (int b = 0; b < kFrames; ++b) {
      // Every column of the tile multiplies the same input value by its own weight, so that value
      // is spread over all lanes.
      const V xb = Broadcast<V>(x[b][i]);
      for (int v = 0; v < kVectors; ++v)
        acc[b][v] = wv[v] * xb + acc[b][v];
    }
  }
  // Copying bytes puts no alignment demand on the target address, which for Float8 need not be a
  // multiple of 32.
  for (int b = 0; b < kFrames; ++b)
    for (int v = 0; v < kVectors; ++v)
      std::memcpy(u + static_cast<size_t>(b) * g + j0 + v * kLanes, &acc[b][v], sizeof(V));
}

template <class V, int kFrames>
__attribute__((always_inline)) inline void InputProductsOf(const float* w, size_t inputs, int g,
                                                           const float* const* x, float* u) {
  constexpr int kLanes = static_cast<int>(sizeof(V) / sizeof(float));
  // Columns are covered in three passes: pairs of V, single Float4 vectors, then scalars. With
  // Float8 and g = 28 the first loop takes columns 0 to 15 and the second 16 to 27. Run passes a
  // multiple of 4, which leaves nothing for the scalar pass.
  int j0 = 0;
  for (; j0 + 2 * kLanes <= g; j0 += 2 * kLanes)
    InputProductsTile<V, kFrames, 2>(w, inputs, g, x, j0, u);
  for (; j0 + 4 <= g; j0 += 4)
    InputProductsTile<Float4, kFrames, 1>(w, inputs, g, x, j0, u);
  for (int b = 0; b < kFrames; ++b) {
    float* ub = u + static_cast<size_t>(b) * g;
    for (size_t i = 0; i < inputs; ++i) {
      const float xi = x[b][i];
      const float* wi = w + i * g;
      for (int j = j0; j < g; ++j)
        ub[j] = wi[j] * xi + ub[j];
    }
  }
}

template <class V>
__attribute__((always_inline)) inline void InputProductsBlock(const float* w, size_t inputs, int g,
                                                              const float* const* x, int count,
                                                              float* u) {
  int b = 0;
  // The frames left over after the groups of four go one by one: a count of 7 gives one call for
  // four frames and three for one. The frame pointers and the rows of u must advance together.
  for (; b + 4 <= count; b += 4)
    InputProductsOf<V, 4>(w, inputs, g, x + b, u + static_cast<size_t>(b) * g);
  for (; b < count; ++b)
    InputProductsOf<V, 1>(w, inputs, g, x + b, u + static_cast<size_t>(b) * g);
}

void InputProductsSse(const float* w, size_t inputs, int g, const float* const* x, int count,
                      float* u) {
  InputProductsBlock<Float4>(w, inputs, g, x, count, u);
}

// The templates above are forced inline so that their code is built for this function's target.
// Run must choose it only after asking simd::ActiveIsa(), because a processor without AVX2 would
// stop at an illegal instruction. The target does not itself enable fused multiply-add, in keeping
// with the separate product and sum.
__attribute__((target("avx2"))) void InputProductsAvx2(const float* w, size_t inputs, int g,
                                                       const float* const* x, int count, float* u) {
  InputProductsBlock<Float8>(w, inputs, g, x, count, u);
}

}  // namespace

LSTMLayer::LSTMLayer(int size, bool backward)
    : size_(size),
      backward_(backward),
      cells_{LSTMCells(size, Squash::Nonlinearities::Tanh),
             LSTMCells(size, Squash::Nonlinearities::Sigmoid),
             LSTMCells(size, Squash::Nonlinearities::Sigmoid),
             LSTMCells(size, Squash::Nonlinearities::Sigmoid)} {}

// Takes the input size from cell 0 and holds the other cells to it. Run copies each weight row by
// the row's own length, so a row that is too long would spill into the columns of the next cell or
// past the end.
size_t LSTMLayer::CheckWeights() const {
  const size_t n = static_cast<size_t>(size_);
  const size_t inputs = cells_[0].input_weights_.size();
  for (int c = 0; c < 4; ++c) {
    const LSTMCells& cell = cells_[c];
    IVC_CHECK(cell.size_ == size_);
    IVC_CHECK(cell.bias_.size() == n);
    IVC_CHECK(cell.recurrent_weights_.size() == n);
    for (const auto& row : cell.recurrent_weights_)
      IVC_CHECK(row.size() == n);
    IVC_CHECK(cell.input_weights_.size() == inputs);
    for (const auto& row : cell.input_weights_)
      IVC_CHECK(row.size() == n);
    // The cell input has no peephole term, so its vector must be empty; the gates need one weight
    // per unit because Run reads them through bare pointers.
    IVC_CHECK(cell.peephole_weights_.size() == (c == kCellInput ? 0 : n));
  }
  return inputs;
}

void LSTMLayer::Calculate(const std::vector<std::vector<float>>& sequence) {
  const int steps = static_cast<int>(sequence.size());
  // Sized before the early return, so an empty sequence also drops the outputs of the previous
  // one. The rows need their full length before Run, which writes through their data pointers.
  outputs_.resize(steps);
  for (auto& row : outputs_)
    row.assign(size_, 0.0f);
  if (steps == 0)
    return;
  const size_t inputs = CheckWeights();
  for (const auto& x : sequence)
    IVC_CHECK(x.size() == inputs);
  Run(
      steps, inputs, [&sequence](int t) { return sequence[t].data(); },
      [this](int t) { return outputs_[t].data(); });
}

void LSTMLayer::Calculate(int steps, const float* input, size_t input_stride, size_t inputs,
                          float* output, size_t output_stride) {
  if (steps == 0)
    return;
  // Strides count floats and may exceed the row length, so a layer can fill part of wider rows:
  // with size_ 64 and output_stride 128 it writes the first 64 values of each row and skips the
  // rest.
  IVC_CHECK(steps > 0 && inputs == CheckWeights() && input_stride >= inputs &&
            output_stride >= static_cast<size_t>(size_));
  Run(
      steps, inputs,
      [input, input_stride](int t) { return input + static_cast<size_t>(t) * input_stride; },
      [output, output_stride](int t) { return output + static_cast<size_t>(t) * output_stride; });
}

void LSTMLayer::Calculate(const RowSource& input, float* output, size_t output_stride) {
  const int steps = input.rows();
  if (steps == 0)
    return;
  const size_t inputs = static_cast<size_t>(input.columns());
  IVC_CHECK(steps > 0 && inputs == CheckWeights() && output_stride >= static_cast<size_t>(size_));
  // Holds the rows of one block at a time, and lo is the step stored in its first row. Run calls
  // the last callback before it asks for any row of the block, which keeps t - lo inside the
  // buffer: with lo = 256, step 300 is row 44.
  std::vector<float> rows(static_cast<size_t>(std::min(steps, kInputBlockFrames)) * inputs);
  int lo = 0;
  Run(
      steps, inputs, [&](int t) { return rows.data() + static_cast<size_t>(t - lo) * inputs; },
      [output, output_stride](int t) { return output + static_cast<size_t>(t) * output_stride; },
      [&](int first, int count) {
        lo = first;
        input.Fill(first, count, rows.data());
      });
}

void LSTMLayer::Run(int steps, size_t inputs, const std::function<const float*(int)>& input_row,
                    const std::function<float*(int)>& output_row,
                    const std::function<void(int, int)>& prepare) {
  // The four cells side by side: column c * n + k is unit k of cell c.
  const int n = size_;
  // With n = 2, g is 8 and column 5 is unit 1 of the forget gate (2 * 2 + 1).
  const int g = 4 * n;
  std::vector<float> input_weights(inputs * g);
  std::vector<float> recurrent_weights(static_cast<size_t>(n) * g);
  std::vector<float> bias(g);
  for (int c = 0; c < 4; ++c) {
    for (size_t i = 0; i < inputs; ++i)
      std::copy(cells_[c].input_weights_[i].begin(), cells_[c].input_weights_[i].end(),
                input_weights.begin() + i * g + c * n);
    for (int i = 0; i < n; ++i)
      std::copy(cells_[c].recurrent_weights_[i].begin(), cells_[c].recurrent_weights_[i].end(),
                recurrent_weights.begin() + static_cast<size_t>(i) * g + c * n);
    std::copy(cells_[c].bias_.begin(), cells_[c].bias_.end(), bias.begin() + c * n);
  }
  const float* peep_i = cells_[kInputGate].peephole_weights_.data();
  const float* peep_f = cells_[kForgetGate].peephole_weights_.data();
  const float* peep_o = cells_[kOutputGate].peephole_weights_.data();
  const auto& act_z = cells_[kCellInput].activation_;
  const auto& act_i = cells_[kInputGate].activation_;
  const auto& act_f = cells_[kForgetGate].activation_;
  const auto& act_o = cells_[kOutputGate].activation_;

  // Output and cell state of the previous step. They live outside the block loop, so cutting the
  // sequence into blocks does not restart the recurrence.
  std::vector<float> h(n, 0.0f);
  std::vector<float> s(n, 0.0f);
  std::vector<float> r(g);
  const int block = std::min(steps, kInputBlockFrames);
  std::vector<float> products(static_cast<size_t>(block) * g);
  std::vector<const float*> frames(block);
  const bool avx2 = simd::ActiveIsa() != simd::Isa::kSse;

  // Visit position p = 0 .. steps - 1; the step it stands for runs backwards when backward_.
  for (int first = 0; first < steps; first += block) {
    // The last block may be shorter: 600 steps run as 256, 256 and 88. prepare gets the lowest
    // step of the block even when the visit runs backwards, so a backward layer first asks for
    // steps 344 to 599 and at the end for 0 to 87.
    const int count = std::min(block, steps - first);
    if (prepare)
      prepare(backward_ ? steps - first - count : first, count);
    for (int b = 0; b < count; ++b) {
      const int p = first + b;
      frames[b] = input_row(backward_ ? steps - 1 - p : p);
      // The kernels add to what they find, and the buffer still holds the sums of the previous
      // block, so each frame has to start again from the bias.
      std::copy(bias.begin(), bias.end(), products.begin() + static_cast<size_t>(b) * g);
    }
    if (avx2)
      InputProductsAvx2(input_weights.data(), inputs, g, frames.data(), count, products.data());
    else
      InputProductsSse(input_weights.data(), inputs, g, frames.data(), count, products.data());
    for (int b = 0; b < count; ++b) {
      const int p = first + b;
      const int t = backward_ ? steps - 1 - p : p;
      // The recurrent product needs the output of the step just before, so it cannot be computed
      // for a block ahead. It is finished for all columns of all four cells before the loop below
      // overwrites h.
      std::fill(r.begin(), r.end(), 0.0f);
      for (int i = 0; i < n; ++i) {
        const float hi = h[i];
        const float* w = recurrent_weights.data() + static_cast<size_t>(i) * g;
        for (int j = 0; j < g; ++j)
          r[j] = w[j] * hi + r[j];
      }
      const float* u = products.data() + static_cast<size_t>(b) * g;
      float* out = output_row(t);
      // Units can be updated one at a time because every term that mixes units is already in r and
      // u; the rest touches only s[k] and h[k]. Within a unit the order matters: the input and
      // forget gates read the old s[k], the output gate the new one.
      for (int k = 0; k < n; ++k) {
        const float gi = act_i(s[k] * peep_i[k] + (r[n + k] + u[n + k]));
        const float gf = act_f(s[k] * peep_f[k] + (r[2 * n + k] + u[2 * n + k]));
        const float z = act_z(r[k] + u[k]);
        s[k] = gf * s[k] + gi * z;
        const float go = act_o(s[k] * peep_o[k] + (r[3 * n + k] + u[3 * n + k]));
        h[k] = OutputOf(go, s[k]);
        out[k] = h[k];
      }
    }
  }
}

// Works on whole vectors where Run goes unit by unit. The output gate is calculated only after the
// loop that updates s, and h is replaced only once all four cells have read it. The weights must
// be complete beforehand.
void LSTMLayer::CalculateReference(const std::vector<std::vector<float>>& sequence) {
  const int steps = static_cast<int>(sequence.size());
  outputs_.resize(steps);
  for (auto& row : outputs_)
    row.resize(size_);
  std::vector<float> h(size_, 0.0f);
  std::vector<float> s(size_, 0.0f);
  for (int p = 0; p < steps; ++p) {
    const int t = backward_ ? steps - 1 - p : p;
    const std::vector<float>& x = sequence[t];
    cells_[kInputGate].CalculateGate(x, h, s);
    cells_[kForgetGate].CalculateGate(x, h, s);
    cells_[kCellInput].CalculateCell(x, h);
    const std::vector<float>& i = cells_[kInputGate].output_;
    const std::vector<float>& f = cells_[kForgetGate].output_;
    const std::vector<float>& z = cells_[kCellInput].output_;
    for (int k = 0; k < size_; ++k)
      s[k] = f[k] * s[k] + i[k] * z[k];
    cells_[kOutputGate].CalculateGate(x, h, s);
    const std::vector<float>& o = cells_[kOutputGate].output_;
    for (int k = 0; k < size_; ++k) {
      h[k] = OutputOf(o[k], s[k]);
      outputs_[t][k] = h[k];
    }
  }
}
