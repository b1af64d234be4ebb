#pragma once

#include <QString>
#include <stdexcept>
#include <vector>

#include "nn/WeightFile.h"

class BiBeatNet;

// The beat networks could not be given their trained values: the weight file is missing,
// damaged or not in the expected layout. what() names the file and the fault.
class BeatNetWeightsError : public std::runtime_error {
 public:
  explicit BeatNetWeightsError(const QString& text);
  QString text() const;
};

// The eight trained weight sets of the beat ensemble, read from one weight file (see
// WeightFile.h for the format). Set k holds 116 tensors named "beat<k>." followed by:
//
//   for layer in bilstm1, bilstm2, bilstm3; direction in forward, backward;
//       cell in cell_input, input_gate, forget_gate, output_gate:
//     <layer>.<direction>.<cell>.bias               25
//     <layer>.<direction>.<cell>.reserved           25, zeros, never computed with
//     <layer>.<direction>.<cell>.recurrent_weights  25 x 25, [previous output][unit]
//     <layer>.<direction>.<cell>.input_weights      I x 25, [input value][unit]; I = 314 for
//                                                   bilstm1, 50 for the others
//     <layer>.<direction>.<cell>.peephole_weights   25, gates only
//   linear.weights  50 x 3, [input][class]
//   linear.bias     3
//
// the sets in order 0 to 7. The stored values are those before BiBeatNet::Scale.
class BeatNetWeights {
 public:
  static constexpr int kNetworkCount = 8;
  static constexpr int kTensorsPerDirection = 19;
  static constexpr int kTensorsPerNetwork = 116;
  static constexpr int kValuesPerNetwork = 99603;

  // The program's own file, a Qt resource. It exists only once trained values are committed;
  // the program has no other weights.
  static QString ResourcePath();

  // Names and shapes of set index (0 .. 7), in file order.
  static std::vector<WeightSpec> NetworkLayout(int index);
  // All eight sets, in file order.
  static std::vector<WeightSpec> FileLayout();

  // Reads and checks the file at path (a file or a Qt resource). On failure returns false and
  // sets error to a text naming the file and the fault; the object then holds nothing.
  bool Read(const QString& path, QString* error);
  bool loaded() const { return !file_.tensors().empty(); }

  // Replaces every parameter tensor of net, reserved_ included, by set index. Needs a
  // successful Read.
  void Load(int index, BiBeatNet* net) const;

 private:
  WeightFile file_;
};

// Network k of the ensemble receives set k: LoadWk(weights, net) is weights.Load(k, net).
template <int kIndex>
void LoadSet(const BeatNetWeights& weights, BiBeatNet* net) {
  weights.Load(kIndex, net);
}
inline constexpr auto LoadW0 = &LoadSet<0>;
inline constexpr auto LoadW1 = &LoadSet<1>;
inline constexpr auto LoadW2 = &LoadSet<2>;
inline constexpr auto LoadW3 = &LoadSet<3>;
inline constexpr auto LoadW4 = &LoadSet<4>;
inline constexpr auto LoadW5 = &LoadSet<5>;
inline constexpr auto LoadW6 = &LoadSet<6>;
inline constexpr auto LoadW7 = &LoadSet<7>;
