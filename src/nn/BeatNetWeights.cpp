/*
 * Maps one weight file onto the parameters of the beat networks. A single walk over the tensor
 * order serves both sides: without a network it yields the names and shapes that Read checks the
 * file against, and with one it yields the containers that Load fills. Load finds its tensors by
 * position in the file, so the order of the walk is the file format, and Read must have succeeded
 * first.
 */
#include "nn/BeatNetWeights.h"

#include <QFile>
#include <mutex>
#include <string>

#include "core/Check.h"
#include "nn/BiBeatNet.h"

#ifdef IVC_HAVE_BEAT_NETWORK_WEIGHTS
// The resource lives in a static library: without this reference the linker drops it.
static void InitBeatNetworkResource() {
  // Q_INIT_RESOURCE declares an external function, so it has to be expanded outside any namespace.
  Q_INIT_RESOURCE(beat_networks);
}
#endif

namespace {

constexpr int kHidden = BiBeatNet::kHiddenSize;

// Visits the parameter tensors of one network in file order: visit(name, shape, target), with
// target a std::vector<float>* or a std::vector<std::vector<float>>* into net (null when net is).
template <typename Visit>
void WalkLayout(int index, BiBeatNet* net, Visit visit) {
  static const char* const kLayers[] = {"bilstm1", "bilstm2", "bilstm3"};
  static const char* const kDirections[] = {"forward", "backward"};
  static const char* const kCells[] = {"cell_input", "input_gate", "forget_gate", "output_gate"};
  const std::string set = "beat" + std::to_string(index) + ".";
  // Without a network the three layers are null pointers, so the loops below run unchanged and
  // only the targets differ.
  std::vector<BiLSTM*> layers = net != nullptr ? net->BiLSTMLayers() : std::vector<BiLSTM*>(3);
  for (int l = 0; l < 3; ++l) {
    // The later layers read the joined forward and backward outputs of the layer before, 2 * 25 =
    // 50 values.
    const int inputs = l == 0 ? BiBeatNet::kFeatureCount : 2 * kHidden;
    for (int d = 0; d < 2; ++d) {
      LSTMLayer* direction = layers[l] == nullptr ? nullptr
                             : d == 0             ? &layers[l]->forward_
                                                  : &layers[l]->backward_;
      for (int c = 0; c < 4; ++c) {
        LSTMCells* cell = direction != nullptr ? &direction->cells_[c] : nullptr;
        const std::string prefix = set + kLayers[l] + "." + kDirections[d] + "." + kCells[c] + ".";
        // The conditional keeps the pointer type of the container even when it is null, so a
        // generic visitor still picks the matching Assign overload.
        visit(prefix + "bias", std::vector<int>{kHidden}, cell ? &cell->bias_ : nullptr);
        visit(prefix + "reserved", std::vector<int>{kHidden}, cell ? &cell->reserved_ : nullptr);
        visit(prefix + "recurrent_weights", std::vector<int>{kHidden, kHidden},
              cell ? &cell->recurrent_weights_ : nullptr);
        visit(prefix + "input_weights", std::vector<int>{inputs, kHidden},
              cell ? &cell->input_weights_ : nullptr);
        // The cell input has no peephole tensor, so a direction gives 4 * 4 + 3 = 19 tensors; six
        // directions and the two linear tensors make 116.
        if (c != 0)
          visit(prefix + "peephole_weights", std::vector<int>{kHidden},
                cell ? &cell->peephole_weights_ : nullptr);
      }
    }
  }
  LinearLayer* linear = net != nullptr ? &net->linear_ : nullptr;
  visit(set + "linear.weights", std::vector<int>{2 * kHidden, BiBeatNet::kClassCount},
        linear ? &linear->weights_ : nullptr);
  visit(set + "linear.bias", std::vector<int>{BiBeatNet::kClassCount},
        linear ? &linear->bias_ : nullptr);
}

void Assign(const WeightTensor& tensor, std::vector<float>* target) {
  target->assign(tensor.values.begin(), tensor.values.end());
}

// Splits a row-major tensor into one vector per first index: with 25 columns, row 2 takes values
// 50 to 74. The tensor must have two dimensions and rows * columns values.
void Assign(const WeightTensor& tensor, std::vector<std::vector<float>>* target) {
  const size_t rows = static_cast<size_t>(tensor.shape[0]);
  const size_t columns = static_cast<size_t>(tensor.shape[1]);
  target->resize(rows);
  for (size_t r = 0; r < rows; ++r)
    (*target)[r].assign(tensor.values.begin() + r * columns,
                        tensor.values.begin() + (r + 1) * columns);
}

}  // namespace

BeatNetWeightsError::BeatNetWeightsError(const QString& text)
    : std::runtime_error(text.toStdString()) {}

// Both conversions use UTF-8, so the text comes back as it was given.
QString BeatNetWeightsError::text() const {
  return QString::fromStdString(what());
}

QString BeatNetWeights::ResourcePath() {
#ifdef IVC_HAVE_BEAT_NETWORK_WEIGHTS
  static std::once_flag once;
  // Callers arriving together wait here until the resource is registered, so none gets the path
  // too early.
  std::call_once(once, InitBeatNetworkResource);
#endif
  return QStringLiteral(":/nn/beat_networks.weights");
}

std::vector<WeightSpec> BeatNetWeights::NetworkLayout(int index) {
  std::vector<WeightSpec> layout;
  WalkLayout(index, nullptr,
             [&layout](const std::string& name, const std::vector<int>& shape, auto*) {
               layout.push_back({name, shape});
             });
  return layout;
}

std::vector<WeightSpec> BeatNetWeights::FileLayout() {
  std::vector<WeightSpec> layout;
  for (int k = 0; k < kNetworkCount; ++k) {
    std::vector<WeightSpec> set = NetworkLayout(k);
    layout.insert(layout.end(), set.begin(), set.end());
  }
  return layout;
}

bool BeatNetWeights::Read(const QString& path, QString* error) {
  if (!file_.Read(path, error))
    return false;
  if (!file_.Matches(FileLayout(), error)) {
    // A file that parsed but has another layout is dropped, so that loaded() is false afterwards.
    file_ = WeightFile();
    return false;
  }
  return true;
}

void BeatNetWeights::Load(int index, BiBeatNet* net) const {
  IVC_CHECK(index >= 0 && index < kNetworkCount);
  IVC_CHECK(file_.tensors().size() == static_cast<size_t>(kNetworkCount * kTensorsPerNetwork));
  // Set 3, for example, starts at tensor 3 * 116 = 348; each visit then advances next by one.
  size_t next = static_cast<size_t>(index) * kTensorsPerNetwork;
  WalkLayout(index, net, [&](const std::string& name, const std::vector<int>& shape, auto* target) {
    const WeightTensor& tensor = file_.tensors()[next++];
    // The name carries the set number, so a position that slipped into another set is noticed
    // before that tensor is copied.
    IVC_CHECK(tensor.name == name && tensor.shape == shape);
    Assign(tensor, target);
  });
}
