// Loads a beat-network weight file as the beat ensemble does and runs each of its eight sets over
// a few frames; exits 0 when the file is accepted and every set gives class probabilities, else 1
// with the reason. Used by the beat training smoke test.

#include <QString>
#include <cmath>
#include <cstdio>

#include "nn/BeatNetWeights.h"
#include "nn/BiBeatNet.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: check_beat_weights FILE\n");
    return 2;
  }
  BeatNetWeights weights;
  QString error;
  if (!weights.Read(QString::fromLocal8Bit(argv[1]), &error)) {
    std::fprintf(stderr, "%s\n", qPrintable(error));
    return 1;
  }
  constexpr int kFrames = 5;
  Tensor input({1, kFrames, BiBeatNet::kFeatureCount});
  for (int t = 0; t < kFrames; ++t)
    for (int j = 0; j < BiBeatNet::kFeatureCount; ++j)
      input.data_[0][t][j] = 0.01f * static_cast<float>((t * 7 + j) % 100);
  for (int k = 0; k < BeatNetWeights::kNetworkCount; ++k) {
    BiBeatNet net;
    weights.Load(k, &net);
    net.Scale();
    const Tensor out = net.Process(input, 1);
    for (int t = 0; t < kFrames; ++t) {
      double sum = 0;
      for (float p : out.data_[0][t]) {
        if (!std::isfinite(p) || p < 0 || p > 1) {
          std::fprintf(stderr, "set %d: frame %d has a value %g outside [0, 1]\n", k, t, p);
          return 1;
        }
        sum += p;
      }
      if (std::fabs(sum - 1.0) > 1e-4) {
        std::fprintf(stderr, "set %d: frame %d sums to %g\n", k, t, sum);
        return 1;
      }
    }
  }
  return 0;
}
