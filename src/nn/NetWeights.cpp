/*
 * Keeps the parameters of the note network in process-wide containers, which start as zeros at
 * their final dimensions and are filled from a weight file. One table pairs each tensor name with
 * its container; the expected layout is derived from it and the filling follows it, so the two
 * agree in order and size. SetNetWeights reads and checks the whole file before it writes a value,
 * then records the outcome. The mutex guards that recorded status only, so filling must not
 * overlap with a network that is computing.
 */
#include "nn/NetWeights.h"

#include <QMutex>
#include <QMutexLocker>
#include <string>

#include "core/Check.h"

#ifdef IVC_HAVE_NOTE_NETWORK_WEIGHTS
// The resource lives in a static library: without this reference the linker drops it.
static void InitNoteNetworkResource() {
  Q_INIT_RESOURCE(note_network);
}
#endif

namespace {

// Indexed [output channel][input channel][row][column]; group 2 below gets 25 * 12 * 1 * 7 = 2100
// values.
ConvWeights ZeroKernel(int out, int in, int rows, int columns) {
  return ConvWeights(
      out, std::vector<std::vector<std::vector<float>>>(
               in, std::vector<std::vector<float>>(rows, std::vector<float>(columns, 0.0f))));
}

}  // namespace

ConvWeights conv_1_conv_weight = ZeroKernel(12, 1, 7, 1);
std::vector<float> conv_1_conv_bias(12, 0.0f);
std::vector<float> conv_1_layer_norm_scaling_bias(1, 0.0f);
std::vector<float> conv_1_layer_norm_scaling_weight(1, 0.0f);

// The batch norm vectors have IN entries, not OUT, because a group normalises its input channels
// before convolving: group 2 has 12 of each and 25 convolution biases.
#define IVC_DEFINE_NOTE_NET_GROUP(N, OUT, IN, ROWS, COLUMNS)               \
  ConvWeights conv_##N##_conv_weight = ZeroKernel(OUT, IN, ROWS, COLUMNS); \
  std::vector<float> conv_##N##_conv_bias(OUT, 0.0f);                      \
  std::vector<float> conv_##N##_batch_norm_bias(IN, 0.0f);                 \
  std::vector<float> conv_##N##_batch_norm_running_mean(IN, 0.0f);         \
  std::vector<float> conv_##N##_batch_norm_running_var(IN, 0.0f);          \
  std::vector<float> conv_##N##_batch_norm_weight(IN, 0.0f);
// The IN of each group equals the OUT of the group before, starting from the 12 channels of group
// 1; changing one OUT means changing the next IN.
IVC_DEFINE_NOTE_NET_GROUP(2, 25, 12, 1, 7)
IVC_DEFINE_NOTE_NET_GROUP(3, 25, 25, 5, 1)
IVC_DEFINE_NOTE_NET_GROUP(4, 50, 25, 1, 5)
IVC_DEFINE_NOTE_NET_GROUP(5, 50, 50, 9, 1)
IVC_DEFINE_NOTE_NET_GROUP(6, 50, 50, 1, 9)
IVC_DEFINE_NOTE_NET_GROUP(7, 50, 50, 21, 1)
IVC_DEFINE_NOTE_NET_GROUP(8, 50, 50, 1, 5)
IVC_DEFINE_NOTE_NET_GROUP(9, 50, 50, 31, 1)
IVC_DEFINE_NOTE_NET_GROUP(10, 50, 50, 1, 11)
IVC_DEFINE_NOTE_NET_GROUP(11, 50, 50, 41, 1)
IVC_DEFINE_NOTE_NET_GROUP(12, 50, 50, 1, 11)
IVC_DEFINE_NOTE_NET_GROUP(13, 2, 50, 1, 45)
IVC_DEFINE_NOTE_NET_GROUP(14, 1, 2, 1, 1)
#undef IVC_DEFINE_NOTE_NET_GROUP

const char kNoteNetWeightsResource[] = ":/nn/note_network.weights";

namespace {

// One tensor of the file and the container it fills: a vector or a kernel.
struct Slot {
  std::string name;
  // Exactly one of the two pointers is set, and the code below tells a vector from a kernel by
  // testing this one.
  std::vector<float>* vector = nullptr;
  ConvWeights* kernel = nullptr;
};

// Takes the inner sizes from the first elements, so no dimension may be zero and all planes must
// be alike, as ZeroKernel makes them.
std::vector<int> KernelShape(const ConvWeights& k) {
  return {static_cast<int>(k.size()), static_cast<int>(k[0].size()),
          static_cast<int>(k[0][0].size()), static_cast<int>(k[0][0][0].size())};
}

// The tensor name and the container name are built from the same N, so a group cannot be paired
// with another group's values.
#define IVC_NOTE_NET_SLOTS(N)                                                                    \
  Slot{"conv_" #N "_batch_norm_bias", &conv_##N##_batch_norm_bias, nullptr},                     \
      Slot{"conv_" #N "_batch_norm_running_mean", &conv_##N##_batch_norm_running_mean, nullptr}, \
      Slot{"conv_" #N "_batch_norm_running_var", &conv_##N##_batch_norm_running_var, nullptr},   \
      Slot{"conv_" #N "_batch_norm_weight", &conv_##N##_batch_norm_weight, nullptr},             \
      Slot{"conv_" #N "_conv_bias", &conv_##N##_conv_bias, nullptr}, Slot {                      \
    "conv_" #N "_conv_weight", nullptr, &conv_##N##_conv_weight                                  \
  }

// File order: the groups 1 to 14, the tensors of a group in the order of their names.
const std::vector<Slot>& Slots() {
  // Holds 4 + 13 * 6 = 82 slots. Their positions are the tensor positions in the file, so
  // reordering entries changes the format that is accepted.
  static const std::vector<Slot> slots = {
      Slot{"conv_1_conv_bias", &conv_1_conv_bias, nullptr},
      Slot{"conv_1_conv_weight", nullptr, &conv_1_conv_weight},
      Slot{"conv_1_layer_norm_scaling_bias", &conv_1_layer_norm_scaling_bias, nullptr},
      Slot{"conv_1_layer_norm_scaling_weight", &conv_1_layer_norm_scaling_weight, nullptr},
      IVC_NOTE_NET_SLOTS(2),
      IVC_NOTE_NET_SLOTS(3),
      IVC_NOTE_NET_SLOTS(4),
      IVC_NOTE_NET_SLOTS(5),
      IVC_NOTE_NET_SLOTS(6),
      IVC_NOTE_NET_SLOTS(7),
      IVC_NOTE_NET_SLOTS(8),
      IVC_NOTE_NET_SLOTS(9),
      IVC_NOTE_NET_SLOTS(10),
      IVC_NOTE_NET_SLOTS(11),
      IVC_NOTE_NET_SLOTS(12),
      IVC_NOTE_NET_SLOTS(13),
      IVC_NOTE_NET_SLOTS(14),
  };
  return slots;
}
#undef IVC_NOTE_NET_SLOTS

QMutex state_mutex;
// A status query before the first load thus already has a reason to report.
NoteNetWeightsState state{false, QStringLiteral("the note network's weights were never loaded")};

// Both fields change under one lock, so a reader cannot see the flag of one load with the text of
// another.
void SetState(bool loaded, const QString& error) {
  QMutexLocker lock(&state_mutex);
  state.loaded = loaded;
  state.error = error;
}

// Writes the values of a checked file into the containers, kernels row-major (output channel,
// input channel, kernel row, kernel column). The containers keep their dimensions: networks
// hold references to them.
void Fill(const WeightFile& file) {
  const std::vector<Slot>& slots = Slots();
  for (size_t s = 0; s < slots.size(); ++s) {
    // Indexing by slot is valid because the file was matched against specs made from these same
    // slots.
    const std::vector<float>& values = file.tensors()[s].values;
    if (slots[s].vector) {
      // std::copy does not check the room in its destination, so the sizes are compared first.
      IVC_CHECK(values.size() == slots[s].vector->size());
      std::copy(values.begin(), values.end(), slots[s].vector->begin());
      continue;
    }
    // Runs on through all four loops: in the kernel of group 2 each output channel takes 12 * 7 =
    // 84 values, so [1][0][0][0] is value 84.
    size_t next = 0;
    for (auto& per_input : *slots[s].kernel)
      for (auto& plane : per_input)
        for (auto& row : plane)
          for (float& v : row) {
            IVC_CHECK(next < values.size());
            v = values[next++];
          }
    // Values left over would mean that the kernel and the tensor differ in size.
    IVC_CHECK(next == values.size());
  }
}

}  // namespace

const std::vector<WeightSpec>& NoteNetWeightSpecs() {
  // Built once from the containers' sizes, which stay valid because filling never resizes them.
  static const std::vector<WeightSpec> specs = [] {
    std::vector<WeightSpec> out;
    for (const Slot& slot : Slots())
      out.push_back({slot.name, slot.vector
                                    ? std::vector<int>{static_cast<int>(slot.vector->size())}
                                    : KernelShape(*slot.kernel)});
    return out;
  }();
  return specs;
}

bool SetNetWeights(const QString& path, QString* error) {
  WeightFile file;
  // The layout is compared only if the file could be read. On either failure the containers keep
  // the values they had, while the status turns to not loaded; error must not be null, since its
  // text is copied into the status.
  if (!file.Read(path, error) || !file.Matches(NoteNetWeightSpecs(), error)) {
    SetState(false, *error);
    return false;
  }
  // Filling comes before the status change, so that the status reports loaded only once all values
  // are in place.
  Fill(file);
  SetState(true, QString());
  return true;
}

bool SetNetWeights(QString* error) {
#ifdef IVC_HAVE_NOTE_NETWORK_WEIGHTS
  InitNoteNetworkResource();
#endif
  return SetNetWeights(QString::fromLatin1(kNoteNetWeightsResource), error);
}

NoteNetWeightsState NoteNetWeightsStatus() {
  QMutexLocker lock(&state_mutex);
  // The copy is made before the lock is released, so the caller's state does not change with later
  // loads.
  return state;
}
