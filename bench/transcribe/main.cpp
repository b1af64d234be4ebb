// Speed and memory of a whole transcription: the job pipeline (decoding, beats, spectrograms,
// onsets, notes, key and tempo, the spectrogram CSV) on a 60 s clip rendered from the demo
// piece, with seconds per stage and in total and the peak resident memory, on 1 thread and on
// all cores. Each run is a fresh child process, so that its peak memory is its own.
//
// Usage: bench-transcribe [--note-weights FILE] [--beat-weights FILE] [--clip WAV]
// Without weight files the program's own compiled-in weights are used (they must exist). The
// networks' running time does not depend on the weight values, so the mirrors' random test
// weights (tools/nn) give their figures before trained ones are committed; the note picking
// after the network, within the notes stage, depends on how many candidates the weights give.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "core/JobProcessor.h"
#include "core/Paths.h"
#include "core/Preferences.h"
#include "core/TranscriptionJob.h"
#include "nn/BeatNetWeights.h"
#include "nn/NetWeights.h"

namespace {

QString Option(const QStringList& args, const QString& name) {
  const int i = args.indexOf(name);
  return i >= 0 && i + 1 < args.size() ? args[i + 1] : QString();
}

bool Tool(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process.setStandardOutputFile(QProcess::nullDevice());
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

  QElapsedTimer timer;
  std::vector<std::pair<QString, double>> marks;  // stage name, start in seconds
  const std::pair<const char*, const char*> names[] = {
      {"Loading audio", "decoding"},
      {"Detecting beats", "beats"},
      {"Loading spectrograms", "spectrograms"},
      {"Loading time indicator", "onsets"},
      {"Loading notes", "notes"},
  };
  QObject::connect(&processor, &JobProcessor::LogStep, [&](const QString& line) {
    for (const auto& n : names)
      if (line == n.first)
        marks.push_back({n.second, timer.nsecsElapsed() * 1e-9});
  });
  QObject::connect(&processor, &JobProcessor::NotesReady, [&](TranscriptionJob*) {
    marks.push_back({"outputs", timer.nsecsElapsed() * 1e-9});
  });
  QObject::connect(&processor, &JobProcessor::Message, [](Messages::Message, const QString& t) {
    std::fprintf(stderr, "message: %s\n", qPrintable(t));
  });
  timer.start();
  processor.ProcessJob(job);
  const double total = timer.nsecsElapsed() * 1e-9;
  if (!job->finished_)
    return 3;
  for (size_t i = 0; i < marks.size(); ++i) {
    QString name = marks[i].first;
    if (name == "notes")
      name = "notes_key_tempo";
    const double end = i + 1 < marks.size() ? marks[i + 1].second : total;
    std::printf("%s %.3f\n", qPrintable(name), end - marks[i].second);
    std::fflush(stdout);
  }
  std::printf("total %.3f\npeak_mb %.1f\n", total, PeakResidentMb());
  // The note picking's cost grows with these.
  std::printf("candidates %zu\nnotes %zu\n", job->candidates_.size(), job->notes_.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments();
  if (args.contains("--child"))
    return RunJob(args);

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

  const int cores = QThread::idealThreadCount();
  std::printf("transcription of a 60 s clip, seconds per stage\n");
  for (int threads : {1, cores}) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(app.applicationFilePath(),
                base + QStringList{"--threads", QString::number(threads)});
    if (!child.waitForStarted(10000) || !child.waitForFinished(1800000) || child.exitCode() != 0) {
      std::fprintf(stderr, "the run with %d threads failed (exit %d)\n", threads, child.exitCode());
      return 1;
    }
    std::printf("threads %d\n", threads);
    for (const QByteArray& line : child.readAllStandardOutput().split('\n'))
      if (!line.isEmpty())
        std::printf("  %s\n", line.constData());
  }
  return 0;
}
