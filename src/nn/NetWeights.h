#pragma once

#include <QString>
#include <vector>

#include "nn/WeightFile.h"
#include "nn/nn/Conv.h"

// The note network's trained parameters: process-wide containers, one group per convolution
// layer, conv_1 to conv_14. They exist from program load with their full shapes and every value
// 0; SetNetWeights fills them once at start-up from the note network's weight file, and from
// then on they are only read (networks refer to the kernels and biases, and copy the
// normalisation vectors when they are built). Group conv_14 is filled but read by no network.
//
// Kernels are indexed [output channel][input channel][kernel row][kernel column]; the bias has
// one entry per output channel; the normalisation vectors (applied to the layer's input) one
// per input channel. Group 1 has a layer norm (one weight and one bias) instead of a batch norm.
extern ConvWeights conv_1_conv_weight;
extern std::vector<float> conv_1_conv_bias;
extern std::vector<float> conv_1_layer_norm_scaling_bias;
extern std::vector<float> conv_1_layer_norm_scaling_weight;

#define IVC_DECLARE_NOTE_NET_GROUP(N)                           \
  extern ConvWeights conv_##N##_conv_weight;                    \
  extern std::vector<float> conv_##N##_conv_bias;               \
  extern std::vector<float> conv_##N##_batch_norm_bias;         \
  extern std::vector<float> conv_##N##_batch_norm_running_mean; \
  extern std::vector<float> conv_##N##_batch_norm_running_var;  \
  extern std::vector<float> conv_##N##_batch_norm_weight;
IVC_DECLARE_NOTE_NET_GROUP(2)
IVC_DECLARE_NOTE_NET_GROUP(3)
IVC_DECLARE_NOTE_NET_GROUP(4)
IVC_DECLARE_NOTE_NET_GROUP(5)
IVC_DECLARE_NOTE_NET_GROUP(6)
IVC_DECLARE_NOTE_NET_GROUP(7)
IVC_DECLARE_NOTE_NET_GROUP(8)
IVC_DECLARE_NOTE_NET_GROUP(9)
IVC_DECLARE_NOTE_NET_GROUP(10)
IVC_DECLARE_NOTE_NET_GROUP(11)
IVC_DECLARE_NOTE_NET_GROUP(12)
IVC_DECLARE_NOTE_NET_GROUP(13)
IVC_DECLARE_NOTE_NET_GROUP(14)
#undef IVC_DECLARE_NOTE_NET_GROUP

// The note network's weight file as compiled into the program (a Qt resource, built from
// src/nn/weights/note_network.weights). A build without that file has no such resource, and
// loading it fails with a text that says so.
extern const char kNoteNetWeightsResource[];

// Every tensor of the note network's weight file, in file order: groups 1 to 14; within group 1
// conv bias, conv weight, layer-norm bias, layer-norm weight; within the others batch-norm bias,
// running mean, running variance, batch-norm weight, conv bias, conv weight. Names are the
// container names; 363,634 values in all.
const std::vector<WeightSpec>& NoteNetWeightSpecs();

// Reads the weight file at path (a file or a Qt resource), checks every name and shape, the
// total count and the checksum, and only then writes the containers. Returns false with a text
// naming the file and what is wrong, leaving the containers as they were; a note-finding job
// then reports that text with the generic message (21). Runs on one thread while no network is
// built or running (start-up); calling it again with the same file changes nothing.
bool SetNetWeights(const QString& path, QString* error);
// The same for the program's own weight file, kNoteNetWeightsResource.
bool SetNetWeights(QString* error);

// The outcome of the last SetNetWeights: loaded is true when the containers hold a complete
// weight file; otherwise error says why (before any call: that none was read).
struct NoteNetWeightsState {
  bool loaded = false;
  QString error;
};
NoteNetWeightsState NoteNetWeightsStatus();
