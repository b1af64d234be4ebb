// Speed of the note network: seconds per 720-frame window and per minute of audio, on one core
// and on all cores. All cores runs as the note finder does: one network per worker thread, one
// thread per window, the windows spread over the workers, with the processor time one window
// takes while the others run beside it; for comparison also one window with its channels spread
// over all cores. All cores are those the process may run on (`taskset -c 7-14` gives eight).
//
// Usage: bench-note-network [windows per measurement, default 2 per core] [weight file]
// Without a weight file the network runs on random weights (the speed does not depend on them).

#include <sched.h>
#include <time.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/RunMultithread.h"
#include "nn/AllInWindowNet.h"
#include "nn/NetWeights.h"
#include "weight_file_bytes.h"

namespace {

// The note finder's windows start 552 frames (of 10 ms) apart.
constexpr double kWindowsPerMinute = 6000.0 / 552.0;

Tensor Window(int seed) {
  testing_weights::Lcg rng(static_cast<uint32_t>(seed));
  Tensor window({1, 352, 720});
  for (auto& row : window.data_[0])
    for (float& v : row)
      v = 100.0f * (rng.Next() + 1.0f);
  return window;
}

// Multiply-adds of the convolutions in their direct form for one window, counted as two
// operations (the FFT layers do fewer, but are credited with these).
constexpr double kFlopsPerWindow = 13367185920.0;

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

void Print(const char* label, double seconds, int windows) {
  const double per_window = seconds / windows;
  std::printf("%-40s %8.3f s per window  %8.2f s per minute of audio\n", label, per_window,
              per_window * kWindowsPerMinute);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // The cores this process may run on (taskset narrows them), else all the machine has.
  cpu_set_t allowed;
  const int cores = sched_getaffinity(0, sizeof allowed, &allowed) == 0
                        ? std::max(1, CPU_COUNT(&allowed))
                        : std::max(1, QThread::idealThreadCount());
  const int windows = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2 * cores;

  QTemporaryDir dir;
  QString path = argc > 2 ? QString::fromLocal8Bit(argv[2]) : dir.filePath("random.weights");
  if (argc <= 2) {
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) ||
        out.write(testing_weights::Encode(testing_weights::RandomNoteNetTensors(1))) < 0) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
      return 1;
    }
  }
  QString error;
  if (!SetNetWeights(path, &error)) {
    std::fprintf(stderr, "%s\n", qPrintable(error));
    return 1;
  }
  std::printf("note network, %d windows per measurement, %d cores, %s weights\n", windows, cores,
              argc > 2 ? "file" : "random");

  std::vector<Tensor> inputs;
  for (int i = 0; i < std::min(windows, 4); ++i)
    inputs.push_back(Window(i + 1));

  AllInWindowNet net(720, 12, 7, 7);
  // One core: the best window by this thread's processor time, which time the machine gives to
  // other work does not inflate.
  const int single = std::max(1, std::min(windows, 5));
  double best = 1e300;
  for (int i = 0; i < single; ++i) {
    const double start = ThreadCpuSeconds();
    net.Process(inputs[i % inputs.size()]);
    best = std::min(best, ThreadCpuSeconds() - start);
  }
  Print("1 core (best, processor time):", best, 1);
  std::printf("%-40s %8.1f GFLOP/s (direct-form operations)\n", "", kFlopsPerWindow / best * 1e-9);

  QElapsedTimer timer;

  std::vector<AllInWindowNet> nets(cores, AllInWindowNet(720, 12, 7, 7));
  timer.restart();
  std::vector<double> cpu(cores, 0.0);  // each worker's processor time in its windows
  RunMultithread runner(windows, cores, [&](int index, int worker) {
    const double start = ThreadCpuSeconds();
    nets[worker].Process(inputs[index % inputs.size()]);
    cpu[worker] += ThreadCpuSeconds() - start;
  });
  runner.Run();
  const double spread = timer.nsecsElapsed() * 1e-9;
  Print(qPrintable(QString("all %1 cores, windows spread:").arg(cores)), spread, windows);
  // What one window takes while the other cores run theirs: the shared caches, memory and clock
  // make it longer than alone.
  double cpu_total = 0;
  for (const double c : cpu)
    cpu_total += c;
  std::printf("%-40s %8.3f s per window on each core, %.3f s of it processor time\n", "",
              spread * cores / windows, cpu_total / windows);

  timer.restart();
  net.Run(inputs[0], cores);
  Print(qPrintable(QString("all %1 cores, one window's channels:").arg(cores)),
        timer.nsecsElapsed() * 1e-9, 1);
  return 0;
}
