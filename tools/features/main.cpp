// ivorycanvas-features: the main spectrogram or the beat features of an audio file exactly as a
// job computes them, written as .npy files for training.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QThread>
#include <cstdio>

#include "NpyWriter.h"
#include "analysis/AutoFocusSpectrogram.h"
#include "analysis/DownbeatDetector.h"
#include "core/Audio.h"
#include "core/Messages.h"
#include "core/RunInBackground.h"
#include "core/TranscriptionJob.h"

namespace {

const char kDescription[] =
    "Writes the main spectrogram of an audio file exactly as a note-finding job computes it:\n"
    "4 bins per semitone over the 88 keys (352 bins, A0 at bin 2, C8 at bin 350), 10 ms\n"
    "frames, each bin's Q taken from the Q-map of the preview pass over the whole file.\n"
    "Amplitudes are in the units of 16-bit samples. The audio is read by the program's own\n"
    "audio input: the mono mix, rates above 22050 Hz reduced by the integer factor\n"
    "round(rate / 22050).\n"
    "\n"
    "Input: any audio file the program opens (WAV, FLAC, MP3, OGG, ...).\n"
    "Output, for the prefix P:\n"
    "  P.spectrogram.npy  float32, shape (bins, frames): amplitude [bin][frame]\n"
    "  P.frequencies.npy  float64, shape (bins,): bin centre frequencies in Hz\n"
    "  P.times.npy        float64, shape (frames,): frame times in seconds\n"
    "\n"
    "With --mode beats-features it writes instead the beat features of the beat stage, as a\n"
    "job computes them from the same audio: 314 values per 10 ms frame (frame t centred on\n"
    "t x 10 ms), columns 0-20 / 42-86 / 132-222 the log10(1 + filtered magnitude) of the\n"
    "1024 / 2048 / 4096-sample passes (3 / 6 / 12 bands per octave), columns 21-41 / 87-131 /\n"
    "223-313 their positive differences (lag 1 / 1 / 2 frames):\n"
    "  P.beat_features.npy  float32, shape (frames, 314): feature [frame][column]\n"
    "  P.beat_times.npy     float64, shape (frames,): frame times in seconds\n"
    "\n"
    "The result does not depend on the thread count; for many files, running one instance\n"
    "per core with --threads 1 keeps every core busy.\n"
    "\n"
    "Example: ivorycanvas-features --threads 4 song.wav out/song\n"
    "  then in Python: numpy.load('out/song.spectrogram.npy')  # (352, frames) float32\n"
    "Example: ivorycanvas-features --mode beats-features song.wav out/song\n"
    "  then in Python: numpy.load('out/song.beat_features.npy')  # (frames, 314) float32";

// The job model logs its life to the debug output; a tool's stderr is for its own errors.
void QuietDebug(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type != QtDebugMsg)
    std::fprintf(stderr, "%s\n", qPrintable(text));
}

void Fail(const QString& text) {
  std::fprintf(stderr, "ivorycanvas-features: %s\n", qPrintable(text));
}

}  // namespace

int main(int argc, char** argv) {
  qInstallMessageHandler(QuietDebug);
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName("ivorycanvas-features");
  QCommandLineParser parser;
  parser.setApplicationDescription(kDescription);
  parser.addHelpOption();
  QCommandLineOption threads_option(
      "threads", "Worker threads of the analysis passes (default: all processor cores).", "N");
  parser.addOption(threads_option);
  QCommandLineOption mode_option(
      "mode", "What to write: spectrogram (the default) or beats-features.", "MODE", "spectrogram");
  parser.addOption(mode_option);
  parser.addPositionalArgument("audio", "The audio file to analyse.");
  parser.addPositionalArgument("prefix", "Output path prefix (its folder must exist).");
  parser.process(app);

  const QStringList args = parser.positionalArguments();
  if (args.size() != 2) {
    Fail("expected an audio file and an output prefix (see --help)");
    return 2;
  }
  int threads = QThread::idealThreadCount();
  if (parser.isSet(threads_option)) {
    bool ok = false;
    threads = parser.value(threads_option).toInt(&ok);
    if (!ok || threads < 1) {
      Fail("--threads needs a whole number of at least 1");
      return 2;
    }
  }
  threads = std::max(threads, 1);
  const QString mode = parser.value(mode_option);
  if (mode != "spectrogram" && mode != "beats-features") {
    Fail("--mode must be spectrogram or beats-features");
    return 2;
  }

  // A whole-file job that finds notes, its audio read by the program's own audio input.
  TranscriptionJob job;
  job.find_notes_ = true;
  job.full_song_ = true;
  job.input_filename_ = args[0];
  job.thread_count_ = threads;
  Messages messages;
  QString failure;
  {
    Audio audio(&job);
    QObject::connect(&audio, &Audio::Message,
                     [&](Messages::Message code, const QString& additional) {
                       failure = messages.GetMessage(code) + additional;
                     });
    RunInBackground(&audio);
  }
  if (job.cancelled_ || !job.audio_loaded_) {
    Fail(args[0] + ": " + (failure.isEmpty() ? QString("cannot read the audio") : failure));
    return 1;
  }

  const QString prefix = args[1];
  QString error;
  if (mode == "beats-features") {
    DownbeatDetector detector;
    bool out_of_memory = false;
    QObject::connect(&detector, &DownbeatDetector::Message,
                     [&](Messages::Message code, const QString&) {
                       if (code == Messages::kOutOfMemory)
                         out_of_memory = true;
                     });
    const Tensor features = detector.CalculateFeatures(job);
    if (out_of_memory) {
      Fail("out of memory while computing the beat features");
      return 1;
    }
    std::vector<double> times(features.data_[0].size());
    for (size_t t = 0; t < times.size(); ++t)
      times[t] = job.start_time_ + t * 0.01;
    if (!WriteNpyMatrix(prefix + ".beat_features.npy", features.data_[0], features.shape_[2],
                        &error) ||
        !WriteNpyVector(prefix + ".beat_times.npy", times, &error)) {
      Fail(error);
      return 1;
    }
    return 0;
  }

  AutoFocusSpectrogram spectrogram(messages);
  bool out_of_memory = false;
  QObject::connect(&spectrogram, &AutoFocusSpectrogram::Message,
                   [&](Messages::Message code, const QString&) {
                     if (code == Messages::kOutOfMemory)
                       out_of_memory = true;
                   });
  spectrogram.Calculate(&job);
  if (out_of_memory) {
    Fail("out of memory while computing the spectrogram");
    return 1;
  }

  const Spectrogram& s = job.spectrogram_;
  if (!WriteNpyMatrix(prefix + ".spectrogram.npy", s.amplitudes_, s.time_count_, &error) ||
      !WriteNpyVector(prefix + ".frequencies.npy", s.frequencies_, &error) ||
      !WriteNpyVector(prefix + ".times.npy", s.times_, &error)) {
    Fail(error);
    return 1;
  }
  return 0;
}
