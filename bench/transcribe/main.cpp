// Speed and memory of a whole transcription: the job pipeline (decoding, beats, spectrograms,
// onsets, notes, key and tempo, the spectrogram CSV and the MusicXML) on a 60 s clip rendered from
// the demo piece, with seconds per stage and in total and the peak resident memory, on 1 thread and
// on all cores (and on 8 threads when there are more cores, since the target is stated for 8),
// with lower bounds of the spectrograms and the beat networks from their operation counts. Each
// run is a fresh child process, so that its peak memory is its own. The peer note transcriber
// (bench/basic_pitch under Node, installed there with `npm ci` on first use) runs on the same
// clip, resampled to the 22050 Hz mono float32 it reads; its time is the whole Node run,
// start-up and model loading included. Then, on all cores: the clip five and six times over, for
// the peak memory against the length of the audio, and one minute taken from the clip thirty
// times over (600 to 660 s) against the same minute as a file of its own, in WAV and in MP3.
//
// Usage: bench-transcribe [--note-weights FILE] [--beat-weights FILE] [--clip WAV] [--no-peer]
// Without weight files the program's own compiled-in weights are used (they must exist). The
// networks' running time does not depend on the weight values, so the mirrors' random test
// weights (tools/nn) give their figures before trained ones are committed; the note picking
// after the network, within the notes stage, depends on how many candidates the weights give.

#include <sys/resource.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "core/JobProcessor.h"
#include "core/Paths.h"
#include "core/Preferences.h"
#include "core/TranscriptionJob.h"
#include "nn/BeatNetWeights.h"
#include "nn/NetWeights.h"
#include "nn/nn/Squash.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

QString Option(const QStringList& args, const QString& name) {
  const int i = args.indexOf(name);
  return i >= 0 && i + 1 < args.size() ? args[i + 1] : QString();
}

constexpr double kTargetSeconds = 1;  // per minute of audio on 8 cores
constexpr int kTargetThreads = 8;
constexpr double kTargetGflops = 60;          // the note network's, per core
constexpr double kTargetFiveMinutesMb = 500;  // peak for 5 minutes of audio on all threads
constexpr double kTargetMbPerMinute = 40;     // its growth per further minute
// Multiply-adds of the note network's convolutions in their direct form for one 720-frame
// window, counted as two operations (the FFT layers do fewer, but are credited with these).
constexpr double kNetworkFlopsPerWindow = 13367185920.0;

bool Tool(const QString& program, const QStringList& arguments,
          const QString& working_dir = QString()) {
  QProcess process;
  process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setWorkingDirectory(working_dir);
  process.start(program, arguments);
  return process.waitForStarted(10000) && process.waitForFinished(600000) &&
         process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The demo piece rendered twice over and cut to 60 s.
QString RenderClip(const QString& folder) {
  const QString once = folder + "/demo.wav";
  const QString clip = folder + "/clip.wav";
  if (!Tool("fluidsynth", {"-ni", "-g", "0.8", "-r", "44100", "-F", once,
                           "/usr/share/sounds/sf2/FluidR3_GM.sf2", IVC_DEMO_MIDI}))
    return QString();
  if (!Tool("sox", {once, once, clip, "trim", "0", "60"}))
    return QString();
  return clip;
}

double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Peak resident memory of this process in MB, from the kernel's own account.
double PeakResidentMb() {
  QFile status("/proc/self/status");
  if (!status.open(QIODevice::ReadOnly))
    return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmHWM:"))
      return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
  return -1;
}

// Starts a new peak: the kernel sets the peak resident memory back to the current.
void ResetPeakResident() {
  QFile clear("/proc/self/clear_refs");
  if (clear.open(QIODevice::WriteOnly))
    clear.write("5");
}

// Why the peer cannot run, or an empty string; installs its pinned packages on first use.
QString PeerProblem() {
  if (QStandardPaths::findExecutable("node").isEmpty())
    return "node is not installed";
  if (QDir(IVC_PEER_DIR "/node_modules/@spotify/basic-pitch").exists())
    return QString();
  if (QStandardPaths::findExecutable("npm").isEmpty())
    return "npm is not installed";
  if (!Tool("npm", {"ci", "--no-audit", "--no-fund"}, IVC_PEER_DIR))
    return "npm ci in bench/basic_pitch failed";
  return QString();
}

// The peer's child: one Node run on raw samples. Its peak memory is the largest waited-for child
// of this process, which is Node alone. Prints "total", "peak_mb" and "notes".
int RunPeer(const QStringList& args) {
  QProcess node;
  node.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  QElapsedTimer timer;
  timer.start();
  node.start("node", {IVC_PEER_DIR "/transcribe.js", Option(args, "--peer-child")});
  if (!node.waitForStarted(10000) || !node.waitForFinished(1800000) ||
      node.exitStatus() != QProcess::NormalExit || node.exitCode() != 0)
    return 3;
  const double total = timer.nsecsElapsed() * 1e-9;
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  const int lines = node.readAllStandardOutput().trimmed().count('\n');  // after the header
  const double cpu = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                     (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  std::printf("total %.3f\ncpu_total %.3f\npeak_mb %.1f\nnotes %d\n", total, cpu,
              usage.ru_maxrss / 1024.0, lines);
  return 0;
}

// Lower bounds of two stages from their operation counts per minute of audio (22050 Hz job
// audio, 10 ms frames) and this machine's rates for those operations, measured on one core.
// The resonator bank: every bin (352 of the main pass, 53 of the preview) filters every sample
// twice, each time one single-precision division and six other operations, and the divisions
// of a bin depend on each other; the bins spread over the threads. The beat networks: per
// frame and network 97,950 multiply-adds (inputs and recurrence of the three bidirectional
// layers, 25 units, and the output layer) and 900 calls of the exponential and hyperbolic
// tangent (five per unit and direction, tanh of every layer output), which keep their exact
// scalar form; the eight networks spread over up to eight threads.
constexpr double kResonatorDivisionsPerMinute = (352 + 53) * 2.0 * 22050 * 60;
constexpr double kResonatorOtherPerDivision = 6;
constexpr double kBeatFlopsPerMinute = 8 * 6000 * 2 * 97950.0;
constexpr double kBeatCallsPerMinute = 8 * 6000 * 900.0;

struct MachineRates {
  double divisions = 0;     // single-precision division lanes per second
  double flops = 0;         // separate multiplies and adds per second, vectorised
  double call_seconds = 0;  // one sigmoid or tanh of the networks
};

double Seconds(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

#if defined(__x86_64__)
// Sixteen independent chains keep the units busy whatever their latency.
__attribute__((target("avx"))) double DivisionRate() {
  __m256 a[16];
  const __m256 d = _mm256_set1_ps(1.0000001f);
  for (int i = 0; i < 16; ++i)
    a[i] = _mm256_set1_ps(1.0f + i);
  const long rounds = 4000000;
  const auto start = std::chrono::steady_clock::now();
  for (long k = 0; k < rounds; ++k)
    for (int i = 0; i < 16; ++i)
      a[i] = _mm256_div_ps(a[i], d);
  const double seconds = Seconds(start);
  float sink[8];
  _mm256_storeu_ps(sink, a[0]);
  return sink[0] == 0 ? 0 : rounds * 16 * 8 / seconds;
}

// Six chains of each kind cover the latency of both units; more would not fit the sixteen
// registers, and chains held in memory measure the stores instead. Every chain feeds the result,
// so none is dropped once the loop is unrolled.
__attribute__((target("avx"))) double MulAddRate() {
  constexpr int kChains = 6;
  __m256 m[kChains], a[kChains];
  const __m256 f = _mm256_set1_ps(1.0000001f);
  for (int i = 0; i < kChains; ++i)
    m[i] = a[i] = _mm256_set1_ps(1.0f + i);
  const long rounds = 8000000;
  const auto start = std::chrono::steady_clock::now();
  for (long k = 0; k < rounds; ++k) {
#pragma GCC unroll 16
    for (int i = 0; i < kChains; ++i) {
      m[i] = _mm256_mul_ps(m[i], f);
      a[i] = _mm256_add_ps(a[i], f);
    }
  }
  const double seconds = Seconds(start);
  __m256 sum = _mm256_setzero_ps();
  for (int i = 0; i < kChains; ++i)
    sum = _mm256_add_ps(sum, _mm256_add_ps(m[i], a[i]));
  float sink[8];
  _mm256_storeu_ps(sink, sum);
  return sink[0] == 0 ? 0 : rounds * 2.0 * kChains * 8 / seconds;
}
#else
double DivisionRate() {
  return 0;
}
double MulAddRate() {
  return 0;
}
#endif

MachineRates MeasureRates() {
  MachineRates rates;
  rates.divisions = DivisionRate();
  rates.flops = MulAddRate();
  std::vector<float> x(1 << 20);
  for (size_t i = 0; i < x.size(); ++i)
    x[i] = static_cast<float>(static_cast<int>(i % 2001) - 1000) * 0.004f;
  float sum = 0;
  const auto start = std::chrono::steady_clock::now();
  for (const float v : x)  // the mix of the networks: three sigmoids, two tanh, one more tanh
    sum += Squash::Sigmoid(v) + Squash::Tanh(v) +
           static_cast<float>(std::tanh(static_cast<double>(v)));
  rates.call_seconds = Seconds(start) / (3.0 * x.size()) + (sum == 12345 ? 1 : 0);
  return rates;
}

// Prints the two bounds for a run on `threads` threads next to the stage times it measured.
void PrintLowerBounds(const MachineRates& rates, int threads, const QMap<QString, double>& run) {
  if (rates.divisions <= 0 || rates.flops <= 0)
    return;
  const double resonator =
      std::max(kResonatorDivisionsPerMinute / rates.divisions,
               kResonatorDivisionsPerMinute * kResonatorOtherPerDivision / rates.flops) /
      threads;
  const int nets = std::min(threads, 8);
  const double beats =
      std::max(kBeatFlopsPerMinute / rates.flops, kBeatCallsPerMinute * rates.call_seconds) / nets;
  std::printf(
      "  lower bounds per minute of audio: spectrograms %.3f s (measured %.3f), beat networks "
      "%.3f s (the whole beat stage measured %.3f)\n",
      resonator, run.value("spectrograms_per_minute"), beats, run.value("beats_per_minute"));
}

// The child: one job, its stages timed by the pipeline's own log steps. Prints "stage seconds"
// lines, then "total" and "peak_mb".
int RunJob(const QStringList& args) {
  const QString note_weights = Option(args, "--note-weights");
  const QString beat_weights = Option(args, "--beat-weights");
  QString error;
  const bool notes_ok =
      note_weights.isEmpty() ? SetNetWeights(&error) : SetNetWeights(note_weights, &error);
  if (!notes_ok) {
    std::fprintf(stderr, "%s\n", qPrintable(error));
    return 2;
  }
  QTemporaryDir dir;
  Paths paths(dir.path());
  Preferences preferences(paths.preferences_path_);
  Messages messages;
  JobProcessor processor(preferences, messages, paths);
  if (!beat_weights.isEmpty())
    processor.SetBeatWeightsPath(beat_weights);

  auto job = std::make_shared<TranscriptionJob>();
  job->input_filename_ = Option(args, "--clip");
  job->thread_count_ = Option(args, "--threads").toInt();
  job->find_notes_ = true;
  job->spectrogram_csv_filename_ = dir.filePath("clip.csv");
  job->musicxml_filename_ = dir.filePath("clip.musicxml");
  if (!Option(args, "--start").isEmpty()) {
    job->full_song_ = false;
    job->start_time_ = Option(args, "--start").toDouble();
    job->stop_time_ = Option(args, "--stop").toDouble();
  }

  QElapsedTimer timer;
  // Where each stage starts and ends, in seconds, with the processor seconds of the process so
  // far: on a loaded machine the clock also counts time given to other programs, the processor
  // time only this one's. The beat stage runs beside the spectrograms and notes when there are
  // several threads (on long audio only its tracker, after its networks ran on all the threads);
  // its end is reported from its own thread. The kernel's peak resident
  // memory is set back at every mark, so that each stretch between two marks has its own.
  struct Mark {
    double at, cpu;
    size_t index;  // in the order the marks came
  };
  std::mutex marks_mutex;
  QMap<QString, Mark> marks;
  std::vector<double> stretch_peaks;  // [i]: from mark i to the next
  double peak_mb = 0;                 // of the whole run
  auto mark = [&](const QString& name) {
    std::lock_guard<std::mutex> lock(marks_mutex);
    const double peak = PeakResidentMb();
    peak_mb = std::max(peak_mb, peak);
    if (!marks.isEmpty())
      stretch_peaks.push_back(peak);
    ResetPeakResident();
    marks.insert(name, {timer.nsecsElapsed() * 1e-9, ProcessCpuSeconds(), stretch_peaks.size()});
  };
  QObject::connect(&processor, &JobProcessor::LogStep, [&](const QString& line) { mark(line); });
  QObject::connect(&processor, &JobProcessor::BeatsReady,
                   [&](TranscriptionJob*) { mark("beats ready"); });
  QObject::connect(&processor, &JobProcessor::NotesReady,
                   [&](TranscriptionJob*) { mark("notes ready"); });
  QObject::connect(&processor, &JobProcessor::Message, [](Messages::Message, const QString& t) {
    std::fprintf(stderr, "message: %s\n", qPrintable(t));
  });
  const double start_cpu = ProcessCpuSeconds();
  timer.start();
  processor.ProcessJob(job);
  const double total = timer.nsecsElapsed() * 1e-9;
  const double total_cpu = ProcessCpuSeconds();
  if (!job->finished_)
    return 3;
  mark("end");
  const double per_minute = job->duration_ > 0 ? 60.0 / job->duration_ : 0;
  struct Stage {
    const char* name;
    const char* from;
    const char* to;
  };
  const Stage stages[] = {
      {"decoding", "Loading audio", "Detecting beats"},
      {"beats", "Detecting beats", "beats ready"},
      {"spectrograms", "Loading spectrograms", "Loading time indicator"},
      {"onsets", "Loading time indicator", "Loading notes"},
      {"notes_key_tempo", "Loading notes", "notes ready"},
      {"outputs", "notes ready", "end"},
  };
  double notes_cpu = 0;
  for (const Stage& stage : stages) {
    if (!marks.contains(stage.from) || !marks.contains(stage.to))
      continue;
    const Mark from = marks[stage.from];
    const Mark to = marks[stage.to];
    const double seconds = to.at - from.at;
    const double cpu = to.cpu - from.cpu;
    double peak = 0;
    for (size_t i = from.index; i < to.index && i < stretch_peaks.size(); ++i)
      peak = std::max(peak, stretch_peaks[i]);
    if (QString(stage.name) == "notes_key_tempo")
      notes_cpu = cpu;
    std::printf(
        "%s %.3f s (%.3f s per minute of audio), processor %.3f s (%.3f per minute), peak "
        "%.1f MB\n",
        stage.name, seconds, seconds * per_minute, cpu, cpu * per_minute, peak);
    std::printf("%s_per_minute %.3f\n", stage.name, seconds * per_minute);
  }
  // Beside the other stages, their processor times and peaks overlap.
  if (marks.contains("beats ready") && marks.contains("Loading spectrograms") &&
      marks["Loading spectrograms"].at < marks["beats ready"].at)
    std::printf(processor.NetworksFirst(*job)
                    ? "(the beat networks ran first, the beat tracker beside the spectrograms, "
                      "onsets and notes)\n"
                    : "(the beats ran beside the spectrograms, onsets and notes)\n");
  std::fflush(stdout);
  std::printf("total %.3f\nper_minute %.3f\ncpu_total %.3f\ncpu_per_minute %.3f\npeak_mb %.1f\n",
              total, total * per_minute, total_cpu - start_cpu,
              (total_cpu - start_cpu) * per_minute, peak_mb);
  // Per processor second of the stage, which also picks notes and finds key and tempo: the
  // network alone runs at least this fast per core.
  if (notes_cpu > 0)
    std::printf("note_network_gflops_per_core_at_least %.1f\n",
                job->window_starts_.size() * kNetworkFlopsPerWindow / notes_cpu * 1e-9);
  // The note picking's cost grows with these.
  std::printf("candidates %zu\nnotes %zu\n", job->candidates_.size(), job->notes_.size());
  // The notes by key and onset frame from the start of the region, so that a region of a file
  // and the same stretch as a file of its own can be compared.
  quint32 digest = 0;
  for (const Note& note : job->note_list_) {
    const long long frame = std::llround((note.start_ - job->start_time_) * 100);
    digest = digest * 31u + static_cast<quint32>(note.key_ * 1000003LL + frame);
  }
  std::printf("notes_digest %u\n", digest);
  return 0;
}

// The clip repeated `copies` times.
QString RepeatedClip(const QString& clip, int copies, const QString& path) {
  QStringList arguments;
  for (int i = 0; i < copies; ++i)
    arguments << clip;
  arguments << path;
  return Tool("sox", arguments) ? path : QString();
}

// Runs this program again with the given arguments; prints its "name value" lines indented and
// returns them, or an empty map when it failed.
QMap<QString, double> RunChild(const QString& title, const QStringList& arguments) {
  QProcess child;
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  child.start(QCoreApplication::applicationFilePath(), arguments);
  if (!child.waitForStarted(10000) || !child.waitForFinished(1800000) ||
      child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
    std::fprintf(stderr, "the run '%s' failed (exit %d)\n", qPrintable(title), child.exitCode());
    return {};
  }
  std::printf("%s\n", qPrintable(title));
  QMap<QString, double> values;
  for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
    if (line.isEmpty())
      continue;
    std::printf("  %s\n", line.constData());
    const QList<QByteArray> parts = line.split(' ');
    values[QString::fromUtf8(parts.value(0))] = parts.value(1).toDouble();
  }
  std::fflush(stdout);
  return values;
}

// The figures of a region's run against those of the same stretch as a file of its own.
void CompareRegion(const QMap<QString, double>& region, const QMap<QString, double>& alone) {
  for (const char* name : {"cpu_total", "total", "peak_mb"})
    std::printf("  %s %.3f against %.3f\n", name, region.value(name), alone.value(name));
  std::printf("  notes %s\n", region.value("notes_digest") == alone.value("notes_digest") &&
                                      region.value("notes") == alone.value("notes")
                                  ? "the same"
                                  : "differ");
}

// Memory against the length of the audio, and a region of a long file against the same stretch
// as a file of its own, in WAV and in MP3, all on every core.
int LongRuns(const QString& clip, const QString& folder, QStringList base, int cores) {
  base = base.mid(0, 1) + base.mid(3);  // the clip is chosen per run
  const QStringList threads = {"--threads", QString::number(cores)};
  const QString five = RepeatedClip(clip, 5, folder + "/five.wav");
  const QString six = RepeatedClip(clip, 6, folder + "/six.wav");
  const QString thirty = RepeatedClip(clip, 30, folder + "/thirty.wav");
  const QString minute = folder + "/minute.wav";
  if (five.isEmpty() || six.isEmpty() || thirty.isEmpty() ||
      !Tool("sox", {thirty, minute, "trim", "600", "60"})) {
    std::fprintf(stderr, "could not make the long clips (sox)\n");
    return 1;
  }
  const auto five_run =
      RunChild("5 minutes (the clip five times)", base + QStringList{"--clip", five} + threads);
  const auto six_run =
      RunChild("6 minutes (the clip six times)", base + QStringList{"--clip", six} + threads);
  const auto region =
      RunChild("600 to 660 s of 30 minutes (the clip thirty times)",
               base + QStringList{"--clip", thirty, "--start", "600", "--stop", "660"} + threads);
  const auto alone = RunChild("the same minute as a file of its own",
                              base + QStringList{"--clip", minute} + threads);
  if (five_run.isEmpty() || six_run.isEmpty() || region.isEmpty() || alone.isEmpty())
    return 1;
  const double five_mb = five_run.value("peak_mb");
  const double growth = six_run.value("peak_mb") - five_mb;
  std::printf(
      "target: 5 minutes on all %d threads at most %.0f MB, at most %.0f MB per further "
      "minute\n",
      cores, kTargetFiveMinutesMb, kTargetMbPerMinute);
  std::printf("  %.1f MB: %s; %+.1f MB for the sixth minute: %s\n", five_mb,
              five_mb <= kTargetFiveMinutesMb ? "within" : "over", growth,
              growth <= kTargetMbPerMinute ? "within" : "over");
  std::printf(
      "target: a minute of a 30-minute file in no more time and memory than the minute "
      "alone, with the same notes\n");
  CompareRegion(region, alone);
  // The same as MP3, which is decoded whole, for the peak that scales it, and holds only the
  // minute. The minute encoded on its own has other samples, so its notes may differ a little.
  const QString thirty_mp3 = folder + "/thirty.mp3";
  const QString minute_mp3 = folder + "/minute.mp3";
  for (const auto& [from, to] : {std::make_pair(thirty, thirty_mp3), {minute, minute_mp3}}) {
    if (!Tool("ffmpeg", {"-v", "error", "-y", "-i", from, "-b:a", "192k", to})) {
      std::fprintf(stderr, "could not encode the MP3 clips (ffmpeg)\n");
      return 1;
    }
  }
  const auto region_mp3 = RunChild(
      "600 to 660 s of the 30 minutes as MP3",
      base + QStringList{"--clip", thirty_mp3, "--start", "600", "--stop", "660"} + threads);
  const auto alone_mp3 = RunChild("the same minute as an MP3 of its own",
                                  base + QStringList{"--clip", minute_mp3} + threads);
  if (region_mp3.isEmpty() || alone_mp3.isEmpty())
    return 1;
  std::printf("the minute of the 30-minute MP3 against the minute as an MP3 of its own\n");
  CompareRegion(region_mp3, alone_mp3);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments();
  if (args.contains("--child"))
    return RunJob(args);
  if (args.contains("--peer-child"))
    return RunPeer(args);

  QTemporaryDir dir;
  QString clip = Option(args, "--clip");
  if (clip.isEmpty()) {
    clip = RenderClip(dir.path());
    if (clip.isEmpty()) {
      std::fprintf(stderr, "could not render the clip (fluidsynth, sox)\n");
      return 1;
    }
  }
  QStringList base = {"--child", "--clip", clip};
  for (const char* name : {"--note-weights", "--beat-weights"})
    if (!Option(args, name).isEmpty())
      base << name << Option(args, name);

  const MachineRates rates = MeasureRates();
  std::printf(
      "this machine, one core: %.3g division lanes/s, %.3g multiplies and adds/s, %.1f ns a "
      "network sigmoid or tanh\n",
      rates.divisions, rates.flops, rates.call_seconds * 1e9);
  const int cores = QThread::idealThreadCount();
  std::vector<int> thread_counts = {1};
  if (cores > kTargetThreads)
    thread_counts.push_back(kTargetThreads);
  if (cores > 1)
    thread_counts.push_back(cores);
  std::printf("transcription of a 60 s clip, seconds per stage\n");
  QMap<int, double> ours;             // thread count, total seconds
  QMap<int, double> ours_per_minute;  // the same per minute of audio
  double ours_cpu = 0;                // processor seconds on one thread
  double one_thread_gflops = 0;
  for (int threads : thread_counts) {
    const auto values = RunChild(QString("threads %1").arg(threads),
                                 base + QStringList{"--threads", QString::number(threads)});
    if (values.isEmpty())
      return 1;
    PrintLowerBounds(rates, threads, values);
    ours[threads] = values.value("total");
    ours_per_minute[threads] = values.value("per_minute");
    if (threads == 1) {
      ours_cpu = values.value("cpu_total");
      one_thread_gflops = values.value("note_network_gflops_per_core_at_least");
    }
  }

  double peer = 0, peer_cpu = 0;
  QString peer_problem = args.contains("--no-peer") ? "skipped (--no-peer)" : PeerProblem();
  if (peer_problem.isEmpty()) {
    const QString raw = dir.filePath("clip.f32");
    if (!Tool("sox", {clip, "-r", "22050", "-c", "1", "-t", "f32", "-e", "floating-point", raw}))
      peer_problem = "could not convert the clip for it (sox)";
    else {
      const auto values =
          RunChild("peer (Basic Pitch, Node, WebAssembly backend)", {"--peer-child", raw});
      peer = values.value("total");
      peer_cpu = values.value("cpu_total");
    }
    if (peer_problem.isEmpty() && peer <= 0)
      peer_problem = "its run failed";
  }
  if (!peer_problem.isEmpty())
    std::printf("peer unavailable: %s\n", qPrintable(peer_problem));
  else
    for (auto it = ours.begin(); it != ours.end(); ++it)
      std::printf("ours / peer on %d thread(s): %.3f / %.3f = %.2f\n", it.key(), it.value(), peer,
                  it.value() / peer);

  std::printf("target: at most %.0f s per minute of audio on %d cores\n", kTargetSeconds,
              kTargetThreads);
  if (!ours.contains(kTargetThreads)) {
    std::printf("  not measured: this machine has %d cores\n", cores);
  } else {
    const double t = ours_per_minute.value(kTargetThreads);
    std::printf("  %.3f s: %s\n", t, t <= kTargetSeconds ? "within" : "over");
  }
  std::printf("target: the note network at %.0f GFLOP/s or more per core on one thread\n",
              kTargetGflops);
  std::printf("  %.1f GFLOP/s (at least): %s\n", one_thread_gflops,
              one_thread_gflops >= kTargetGflops ? "met" : "not met");
  // On a loaded machine the clock times depend on the other programs; the processor times less.
  if (peer_problem.isEmpty() && ours.contains(1)) {
    std::printf("one thread against half the peer's time: %.3f / %.3f s: %s\n", ours.value(1),
                peer / 2, ours.value(1) <= peer / 2 ? "within" : "over");
    std::printf("  in processor time: %.3f / %.3f s: %s\n", ours_cpu, peer_cpu / 2,
                ours_cpu <= peer_cpu / 2 ? "within" : "over");
  }
  return LongRuns(clip, dir.path(), base, cores);
}
