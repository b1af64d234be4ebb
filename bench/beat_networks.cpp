// Seconds per minute of audio for the eight-network beat ensemble, at several thread counts,
// and the peak resident memory. The weights are random (the speed does not depend on them);
// they are written to a temporary file for this run only.
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>

#include "beat_weight_fixture.h"
#include "nn/BiBeatNetEnsemble.h"

namespace {

long PeakResidentKilobytes() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly))
    return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmHWM:"))
      return line.mid(6).trimmed().split(' ').value(0).toLong();
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const double minutes = argc > 1 ? std::stod(argv[1]) : 1.0;
  const int frames = static_cast<int>(minutes * 6000.0);  // 100 frames per second

  QTemporaryDir dir;
  const QString path = dir.filePath("beat_networks.weights");
  if (!dir.isValid() || !WriteBytes(path, EncodeWeightFile(RandomBeatSets(1)))) {
    std::fprintf(stderr, "cannot write the weight file\n");
    return 1;
  }
  std::mt19937 rng(2);
  std::uniform_real_distribution<float> dist(0.0f, 1.5f);
  Tensor input({1, frames, BiBeatNet::kFeatureCount});
  for (auto& row : input.data_[0])
    for (float& v : row)
      v = dist(rng);

  std::printf("beat networks: %d frames (%.2f min of audio), %d cores\n", frames, minutes,
              QThread::idealThreadCount());
  const int cores = QThread::idealThreadCount();
  for (int threads : {1, 2, 4, 8, cores}) {
    if (threads > cores && threads != 1)
      continue;
    BiBeatNetEnsemble ensemble(path);
    const auto start = std::chrono::steady_clock::now();
    const Tensor out = ensemble.Process(input, threads);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("threads %2d: %.3f s, %.3f s per minute of audio\n", threads, seconds,
                seconds / minutes);
    if (out.shape_[1] != frames)
      return 1;
  }
  std::printf("peak resident memory: %.1f MB\n", PeakResidentKilobytes() / 1024.0);
  return 0;
}
