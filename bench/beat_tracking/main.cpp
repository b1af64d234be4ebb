// Speed and memory of the beat stage: seconds and peak resident memory per minute of audio for
// the beat features, the eight-network ensemble and the bar tracker, each on its own, and for
// the whole stage (DownbeatDetector::Calculate) on the same audio.
//
// Usage: bench-beat-tracking [minutes of synthetic audio, default 20] [threads, default all]
//
// The networks use the program's trained weights when the build has them, otherwise random
// weights written to a temporary file (the speed does not depend on the values). Peak memory
// per stage is the resident high-water mark, reset before each stage, above the resident size
// at its start (the job's audio and the stage's inputs are already counted there).

#include <malloc.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "analysis/BeatHMMSolver.h"
#include "analysis/DownbeatDetector.h"
#include "beat_weight_fixture.h"
#include "core/TranscriptionJob.h"
#include "nn/BiBeatNetEnsemble.h"

namespace {

// Kilobytes of a line of /proc/self/status ("VmHWM:", "VmRSS:").
long StatusKilobytes(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0)
      return std::atol(line.c_str() + std::string(key).size());
  }
  return -1;
}

// Returns freed heap memory to the system, so that a stage reusing it still counts it, then
// resets the resident high-water mark to the current resident size.
void ResetPeak() {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
}

struct Stage {
  double seconds = 0.0;
  double start_mb = 0.0;
  double peak_mb = 0.0;
};

template <typename F>
Stage Measure(F&& work) {
  Stage stage;
  ResetPeak();
  stage.start_mb = StatusKilobytes("VmRSS:") / 1024.0;
  QElapsedTimer timer;
  timer.start();
  work();
  stage.seconds = timer.nsecsElapsed() * 1e-9;
  stage.peak_mb = StatusKilobytes("VmHWM:") / 1024.0;
  return stage;
}

// Music with a pulse at 124 beats per minute, accented every fourth beat, over chords that
// change every two beats: 22050 Hz, 16-bit range, as the audio input leaves a job.
std::vector<float> PulseMusic(double rate, double seconds) {
  std::vector<float> out(static_cast<size_t>(rate * seconds), 0.0f);
  std::mt19937 rng(4);
  std::uniform_int_distribution<int> key(30, 60);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  const double beat = 60.0 / 124.0;
  for (int b = 0; b * beat < seconds; ++b) {
    const size_t s0 = static_cast<size_t>(b * beat * rate);
    const double accent = b % 4 == 0 ? 1.0 : 0.55;
    const double f = 27.5 * std::pow(2.0, key(rng) / 12.0);
    for (size_t i = s0; i < std::min(out.size(), s0 + static_cast<size_t>(beat * rate)); ++i) {
      const double t = (i - s0) / rate;
      const double kick = 9000.0 * accent * std::exp(-t * 30.0) * std::sin(2 * M_PI * 60 * t);
      const double tone = 2500.0 * std::exp(-t * 3.0) *
                          (std::sin(2 * M_PI * f * t) + 0.5 * std::sin(2 * M_PI * 1.5 * f * t));
      const double hat = t < 0.02 ? 1500.0 * noise(rng) : 0.0;
      out[i] += static_cast<float>(kick + tone + hat);
    }
  }
  return out;
}

void Print(const char* name, const Stage& s, double minutes) {
  std::printf("%-10s %10.3f %12.3f %14.1f %16.2f\n", name, s.seconds, s.seconds / minutes,
              s.peak_mb - s.start_mb, (s.peak_mb - s.start_mb) / minutes);
}

}  // namespace

int main(int argc, char** argv) {
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  QCoreApplication app(argc, argv);
  const double minutes = argc > 1 ? std::atof(argv[1]) : 20.0;
  const int threads = argc > 2 ? std::atoi(argv[2]) : std::max(QThread::idealThreadCount(), 1);
  if (!(minutes > 0.0) || threads < 1) {
    std::fprintf(stderr, "usage: bench-beat-tracking [minutes > 0] [threads >= 1]\n");
    return 2;
  }

  QString weights = BeatNetWeights::ResourcePath();
  QTemporaryDir dir;
  const bool trained = QFile::exists(weights);
  if (!trained) {
    weights = dir.filePath("beat_networks.weights");
    if (!dir.isValid() || !WriteBytes(weights, EncodeWeightFile(RandomBeatSets(1)))) {
      std::fprintf(stderr, "cannot write the weight file\n");
      return 1;
    }
  }

  const double rate = 22050.0;
  TranscriptionJob job;
  job.sample_rate_ = rate;
  job.thread_count_ = threads;
  job.mono_ = PulseMusic(rate, minutes * 60.0);
  job.stop_time_ = minutes * 60.0;

  std::printf("beat stage bench: %.1f min of audio at %.0f Hz, %d threads, %s weights\n", minutes,
              rate, threads, trained ? "trained" : "random");
  std::printf("%-10s %10s %12s %14s %16s\n", "stage", "seconds", "s per min", "peak MB",
              "peak MB per min");

  Tensor features;
  const Stage f = Measure([&] { features = DownbeatDetector(weights).CalculateFeatures(job); });
  Print("features", f, minutes);

  Tensor output;
  const Stage e = Measure([&] { output = BiBeatNetEnsemble(weights).Process(features, threads); });
  Print("ensemble", e, minutes);
  Tensor().data_.swap(features.data_);

  std::vector<std::vector<float>> activations;
  for (const auto& row : output.data_[0])
    activations.push_back({row[1], row[2]});
  Tensor().data_.swap(output.data_);
  const Stage t = Measure([&] { BeatHMMSolver().Calculate(activations, &job); });
  Print("tracker", t, minutes);
  const size_t tracked = job.beats_.size();
  std::vector<std::vector<float>>().swap(activations);

  job.beats_.clear();
  const Stage w = Measure([&] { DownbeatDetector(weights).Calculate(&job); });
  Print("whole", w, minutes);
  std::printf("beats: %zu from the tracker, %zu from the whole stage; %s per bar\n", tracked,
              job.beats_.size(),
              job.beats_.empty() ? "-" : std::to_string(job.beats_.front().numerator_).c_str());
  std::printf("resident peak during the whole stage: %.1f MB (the job's audio: %.1f MB)\n",
              StatusKilobytes("VmHWM:") / 1024.0,
              job.mono_.size() * sizeof(float) / (1024.0 * 1024.0));
  return job.cancelled_ ? 1 : 0;
}
