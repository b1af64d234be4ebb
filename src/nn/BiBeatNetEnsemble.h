#pragma once

#include <QObject>
#include <QString>
#include <vector>

#include "core/Messages.h"
#include "nn/BeatNetWeights.h"
#include "nn/BiBeatNet.h"
#include "nn/nn/FrameMatrix.h"
#include "nn/nn/Tensor.h"

// The eight beat networks, built, loaded with their trained sets, scaled, run in parallel (one
// network per worker) and averaged for one call of Process; nothing is kept between calls.
// Load may build them ahead of Process (while other work is still running, say).
class BiBeatNetEnsemble : public QObject {
  Q_OBJECT
 public:
  static constexpr int kNetworkCount = BeatNetWeights::kNetworkCount;

  // weights_path: the weight file of the eight sets; the program's own resource by default.
  explicit BiBeatNetEnsemble(const QString& weights_path = BeatNetWeights::ResourcePath());

  // input (1, T, 314): one row of beat features per 10 ms frame; thread_count at least 1.
  // Returns (1, T, 3), the mean of the eight networks' per-frame probabilities of no beat, beat
  // and downbeat. Throws BeatNetWeightsError, before any network runs, when the weight file is
  // missing, damaged or of another layout. When a network ran out of memory (message 42 went
  // out through Message) the result is all zeros.
  Tensor Process(const Tensor& input, int thread_count);
  // The same from features held in a block (T rows of 314) to T rows of 3. The networks run
  // on at most thread_count threads, fewer when the calling thread's budget has fewer permits.
  FrameMatrix Process(const RowSource& input, int thread_count);
  // The networks run at once on `threads` threads (at least 1).
  static int NetworksAtOnce(int threads);
  // Reads, builds and scales the eight networks for the next Process, which otherwise does it
  // first. Throws BeatNetWeightsError as Process does and then keeps nothing.
  void Load();
  // Builds and scales the eight networks from a weight file already read (weights.loaded()).
  void Load(const BeatNetWeights& weights);

  // Runs network index on *input_ into outputs_[index]; called on the runner's workers.
  void RunNet(int index);

  std::vector<BiBeatNet> nets_;       // the eight networks from Load to the end of Process
  std::vector<FrameMatrix> outputs_;  // one output per network during Process, else empty
  const RowSource* input_ = nullptr;

 signals:
  // Relayed from the parallel runner: networks handed out so far (2 .. 8 for one call), emitted
  // on its worker threads.
  void ProgressUpdate(int finished_count);
  void Message(Messages::Message message, QString additional = QString());

 private:
  void Release();

  QString weights_path_;
};
