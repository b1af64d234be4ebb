#include "nn/BiBeatNetEnsemble.h"

#include <algorithm>

#include "core/Check.h"
#include "core/RunMultithread.h"

BiBeatNetEnsemble::BiBeatNetEnsemble(const QString& weights_path) : weights_path_(weights_path) {}

void BiBeatNetEnsemble::Release() {
  std::vector<BiBeatNet>().swap(nets_);
  std::vector<FrameMatrix>().swap(outputs_);
  input_ = nullptr;
}

void BiBeatNetEnsemble::Load() {
  // The parsed file goes when this returns, before the networks run.
  BeatNetWeights weights;
  QString error;
  if (!weights.Read(weights_path_, &error))
    throw BeatNetWeightsError(
        QStringLiteral("The beat networks cannot run without their trained values: %1").arg(error));
  Load(weights);
}

void BiBeatNetEnsemble::Load(const BeatNetWeights& weights) {
  IVC_CHECK(weights.loaded());
  try {
    nets_.clear();
    nets_.resize(kNetworkCount);
    void (*const loaders[kNetworkCount])(const BeatNetWeights&, BiBeatNet*) = {
        LoadW0, LoadW1, LoadW2, LoadW3, LoadW4, LoadW5, LoadW6, LoadW7};
    for (int k = 0; k < kNetworkCount; ++k)
      loaders[k](weights, &nets_[k]);
    for (BiBeatNet& net : nets_)
      net.Scale();
  } catch (...) {
    Release();
    throw;
  }
}

Tensor BiBeatNetEnsemble::Process(const Tensor& input, int thread_count) {
  IVC_CHECK(input.MatchesShape() && input.shape_.size() == 3 && input.shape_[0] == 1 &&
            input.shape_[2] == BiBeatNet::kFeatureCount);
  const FrameMatrix features = ToFrameMatrix(input);
  return ToTensor(Process(MatrixRows(features), thread_count));
}

int BiBeatNetEnsemble::NetworksAtOnce(int threads) {
  IVC_CHECK(threads > 0);
  // As many at once as make the fewest rounds of the eight on those threads, and no more: each
  // running network holds sequences as long as the audio.
  const int rounds = (kNetworkCount + threads - 1) / threads;
  return (kNetworkCount + rounds - 1) / rounds;
}

FrameMatrix BiBeatNetEnsemble::Process(const RowSource& input, int thread_count) {
  IVC_CHECK(thread_count > 0);
  IVC_CHECK(input.columns() == BiBeatNet::kFeatureCount);
  if (nets_.empty())
    Load();

  bool out_of_memory = false;
  FrameMatrix result;
  try {
    outputs_.clear();
    outputs_.resize(nets_.size());
    input_ = &input;
    // Beside other stages this one may have fewer threads than the job.
    const ThreadBudget* budget = ThreadBudget::Current();
    const int threads = budget ? std::min(thread_count, budget->permits()) : thread_count;
    {
      RunMultithread runner(static_cast<int>(nets_.size()), NetworksAtOnce(threads),
                            [this](int index, int) { RunNet(index); });
      connect(&runner, &RunMultithread::ProgressUpdate, this, &BiBeatNetEnsemble::ProgressUpdate,
              Qt::DirectConnection);
      connect(&runner, &RunMultithread::Message, this, &BiBeatNetEnsemble::Message,
              Qt::DirectConnection);
      runner.Run();
      out_of_memory = runner.ran_out_of_memory();
    }
    result = FrameMatrix(input.rows(), BiBeatNet::kClassCount);
    // A failed network left its output empty; the job is being cancelled and gets zeros.
    if (!out_of_memory) {
      // The mean as the sum layer forms it: from 0, the networks in order, then an eighth.
      std::vector<float>& sum = result.values();
      for (const FrameMatrix& output : outputs_) {
        IVC_CHECK(output.values().size() == sum.size());
        for (size_t i = 0; i < sum.size(); ++i)
          sum[i] += output.values()[i];
      }
      for (float& v : sum)
        v *= 0.125f;
    }
  } catch (...) {
    Release();
    throw;
  }
  Release();
  return result;
}

void BiBeatNetEnsemble::RunNet(int index) {
  outputs_.at(index) = nets_.at(index).Process(*input_);
}
