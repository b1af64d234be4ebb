// Speed of the spectrogram passes and the onset detection: seconds per minute of audio for the
// preview pass, the main pass (with the Q-map) and the onsets, on one core and on all cores.
//
// Usage: bench-spectrogram [seconds of synthetic audio, default 60]; figures are the best of 3.

#include <sys/resource.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "analysis/AutoFocusSpectrogram.h"
#include "analysis/TimeIndicator.h"
#include "core/TranscriptionJob.h"

namespace {

// Piano-like material: decaying notes with a few partials, a new chord every 150 ms.
std::vector<float> Music(double sr, double seconds) {
  std::mt19937 gen(1);
  std::uniform_int_distribution<int> key(15, 75);
  std::vector<float> out(static_cast<size_t>(sr * seconds), 0.0f);
  for (double start = 0.0; start < seconds; start += 0.15) {
    for (int voice = 0; voice < 3; ++voice) {
      const double f = 27.5 * std::pow(2.0, key(gen) / 12.0);
      const size_t s0 = static_cast<size_t>(start * sr);
      const size_t s1 = std::min(out.size(), s0 + static_cast<size_t>(0.8 * sr));
      for (size_t i = s0; i < s1; ++i) {
        const double t = (i - s0) / sr;
        double v = 0.0;
        for (int h = 1; h <= 4; ++h)
          v += std::sin(2 * M_PI * f * h * t) / h;
        out[i] += static_cast<float>(3000.0 * std::exp(-4.0 * t) * v);
      }
    }
  }
  return out;
}

struct Figures {
  double preview = 0, main = 0, onsets = 0;  // seconds
};

Figures Measure(const std::vector<float>& audio, double sr, int threads) {
  TranscriptionJob job;
  job.thread_count_ = threads;
  job.sample_rate_ = sr;
  job.mono_ = audio;
  job.stop_time_ = audio.size() / sr;
  Messages messages;
  AutoFocusSpectrogram spectrogram(messages);
  QElapsedTimer timer;
  Figures f;
  QObject::connect(&spectrogram, &AutoFocusSpectrogram::SpectrogramReady,
                   [&](bool, bool add_to_gui, const Spectrogram*) {
                     const double elapsed = timer.nsecsElapsed() * 1e-9;
                     if (add_to_gui)
                       f.main = elapsed - f.preview;
                     else
                       f.preview = elapsed;
                   });
  timer.start();
  spectrogram.Calculate(&job);
  TimeIndicator indicator;
  timer.restart();
  indicator.Calculate(&job);
  f.onsets = timer.nsecsElapsed() * 1e-9;
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  QCoreApplication app(argc, argv);
  const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
  const double sr = 22050.0;
  const std::vector<float> audio = Music(sr, seconds);
  const double minutes = seconds / 60.0;
  const int cores = std::max(QThread::idealThreadCount(), 1);
  std::printf("spectrogram bench: %.0f s of audio at %.0f Hz, 352 bins at 10 ms, preview 53 bins\n",
              seconds, sr);
  std::printf("%-8s %14s %14s %14s %14s\n", "threads", "preview s/min", "main s/min",
              "onsets s/min", "total s/min");
  for (int threads : {1, cores}) {
    // Best of three runs per figure: the least disturbed by other work on the machine.
    Figures f = Measure(audio, sr, threads);
    for (int run = 1; run < 3; ++run) {
      const Figures g = Measure(audio, sr, threads);
      f.preview = std::min(f.preview, g.preview);
      f.main = std::min(f.main, g.main);
      f.onsets = std::min(f.onsets, g.onsets);
    }
    std::printf("%-8d %14.3f %14.3f %14.3f %14.3f\n", threads, f.preview / minutes,
                f.main / minutes, f.onsets / minutes, (f.preview + f.main + f.onsets) / minutes);
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak memory: %.1f MB (resident, whole run)\n", usage.ru_maxrss / 1024.0);
  return 0;
}
