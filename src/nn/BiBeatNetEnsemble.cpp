#include "nn/BiBeatNetEnsemble.h"

#include "core/Check.h"
#include "core/RunMultithread.h"
#include "nn/nn/Sum.h"

BiBeatNetEnsemble::BiBeatNetEnsemble(const QString& weights_path) : weights_path_(weights_path) {}

void BiBeatNetEnsemble::Release() {
  std::vector<BiBeatNet>().swap(nets_);
  std::vector<Tensor>().swap(outputs_);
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
  IVC_CHECK(thread_count > 0);
  IVC_CHECK(input.MatchesShape() && input.shape_.size() == 3 && input.shape_[0] == 1 &&
            input.shape_[2] == BiBeatNet::kFeatureCount);
  if (nets_.empty())
    Load();

  bool out_of_memory = false;
  Tensor result;
  try {
    outputs_.clear();
    outputs_.assign(nets_.size(), Tensor({1, 1, 1}));
    input_ = &input;
    thread_count_ = thread_count;
    {
      RunMultithread runner(static_cast<int>(nets_.size()), thread_count,
                            [this](int index, int) { RunNet(index); });
      connect(&runner, &RunMultithread::ProgressUpdate, this, &BiBeatNetEnsemble::ProgressUpdate,
              Qt::DirectConnection);
      connect(&runner, &RunMultithread::Message, this, &BiBeatNetEnsemble::Message,
              Qt::DirectConnection);
      runner.Run();
      out_of_memory = runner.ran_out_of_memory();
    }
    const int frames = input.shape_[1];
    if (out_of_memory) {
      // A failed network kept its placeholder; the job is being cancelled.
      result = Tensor({1, frames, BiBeatNet::kClassCount});
    } else {
      std::vector<const Tensor*> parts;
      for (const Tensor& output : outputs_)
        parts.push_back(&output);
      Sum sum(Squash::Nonlinearities::None);
      result = sum(parts, thread_count);
      for (auto& row : result.data_[0])
        for (float& v : row)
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
  outputs_.at(index) = nets_.at(index).Process(*input_, thread_count_);
}
