// ivorycanvas-features: the main spectrogram or the beat features of an audio file exactly as a
// job computes them, written as .npy files for training; and the notes or beats a headless job
// finds, printed for measurement.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QMutex>
#include <QThread>
#include <algorithm>
#include <cstdio>

#include "NpyWriter.h"
#include "analysis/AutoFocusSpectrogram.h"
#include "analysis/DownbeatDetector.h"
#include "analysis/Notes.h"
#include "analysis/TimeIndicator.h"
#include "core/Audio.h"
#include "core/Messages.h"
#include "core/RunInBackground.h"
#include "core/TranscriptionJob.h"
#include "nn/NetWeights.h"

namespace {

// Shown by --help. File names, shapes and the CSV header here repeat what main, PrintNotes and
// PrintBeats produce, and nothing in the code ties the two together, so change them in step.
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
    "  then in Python: numpy.load('out/song.beat_features.npy')  # (frames, 314) float32\n"
    "\n"
    "Measurement: the commands notes and beats take an audio file and print to stdout what a\n"
    "headless job finds in it (same audio input, region and stages), times in seconds of the\n"
    "audio file:\n"
    "  ivorycanvas-features notes [--weights FILE] song.wav\n"
    "    the job's notes as CSV, header onset_s,offset_s,midi_pitch,velocity, by onset then\n"
    "    pitch (offset = the note's end where the job gives one, else its onset)\n"
    "  ivorycanvas-features beats [--beat-weights FILE] song.wav\n"
    "    one line per beat: its time and its number in the measure (1 = downbeat)\n"
    "Without the weight options the program's own weights are used.";

// The job model logs its life to the debug output; a tool's stderr is for its own errors.
void QuietDebug(QtMsgType type, const QMessageLogContext&, const QString& text) {
  // Everything above debug level still reaches stderr, so warnings from Qt or the analysis are not
  // lost.
  if (type != QtDebugMsg)
    std::fprintf(stderr, "%s\n", qPrintable(text));
}

void Fail(const QString& text) {
  std::fprintf(stderr, "ivorycanvas-features: %s\n", qPrintable(text));
}

// Seconds with a decimal point whatever the locale.
QByteArray Seconds(double t) {
  return QByteArray::number(t, 'f', 6);
}

// The first message an analysis stage reports, as the job's message path would show it.
class StageMessages {
 public:
  explicit StageMessages(const Messages& messages) : messages_(messages) {}
  template <class Stage>
  void Watch(Stage* stage) {
    // With no context object the lambda runs directly in the emitting thread, hence the lock. It
    // holds this object's address, so the StageMessages must exist for as long as the stage can
    // report.
    QObject::connect(stage, &Stage::Message,
                     [this](Messages::Message code, const QString& additional) {
                       QMutexLocker lock(&mutex_);  // reports may come from worker threads
                       if (text_.isEmpty())
                         text_ = messages_.GetMessage(code) + additional;
                     });
  }
  // What went wrong: the first report, else the cancellation; empty when neither happened.
  // The stages report only faults here (out of memory, unusable weights, no sample rate).
  QString Failure(const TranscriptionJob& job) const {
    QMutexLocker lock(&mutex_);
    if (!text_.isEmpty())
      return text_;
    // A cancelled job may have left no report, so it gets a text of its own; otherwise callers,
    // who test only for an empty string, would take it for a success.
    return job.cancelled_ ? QString("the job was cancelled") : QString();
  }

 private:
  // Held by reference: the Messages object has to outlive this one, as the one in main does.
  const Messages& messages_;
  // Mutable so that the const Failure can lock it too.
  mutable QMutex mutex_;
  QString text_;
};

// The note-finding stages of a headless job after its audio input: spectrograms, onset times,
// note network and note finding. Beat tracking does not take part in the notes.
int PrintNotes(TranscriptionJob* job, const Messages& messages, const QString& weights) {
  QString error;
  // Weights are set before any stage runs, so an unusable file ends the command before the costly
  // spectrogram pass. An empty path selects the program's own weights.
  if (!(weights.isEmpty() ? SetNetWeights(&error) : SetNetWeights(weights, &error))) {
    Fail(error);
    return 1;
  }
  // Declared before the stages and so destroyed after them, since their connections point to it.
  StageMessages reports(messages);
  AutoFocusSpectrogram spectrogram(messages);
  reports.Watch(&spectrogram);
  spectrogram.Calculate(job);
  TimeIndicator time_indicator;
  reports.Watch(&time_indicator);
  time_indicator.Calculate(job);
  Notes notes;
  reports.Watch(&notes);
  notes.GetNotes(job);
  // An out-of-memory report leaves the job running here (the job manager cancels on it).
  if (!reports.Failure(*job).isEmpty()) {
    Fail(reports.Failure(*job));
    return 1;
  }
  std::vector<Note> found;
  job->GetNotes(&found);
  std::sort(found.begin(), found.end(), SortNotesByStartTimeAndKey);
  QByteArray out("onset_s,offset_s,midi_pitch,velocity\n");
  for (const Note& note : found) {
    // A note from 1.0 to 1.5 prints 1.5; one whose end is not after its start, say start 1.0 and
    // end 0, prints 1.0, so an offset never precedes its onset.
    const double offset = note.end_ > note.start_ ? note.end_ : note.start_;
    // Keys count from 0 at A0, which is MIDI pitch 21; key 39 therefore prints as 60, middle C.
    out += Seconds(note.start_) + ',' + Seconds(offset) + ',' + QByteArray::number(note.key_ + 21) +
           ',' + QByteArray::number(note.velocity_) + '\n';
  }
  // The whole table is built first and written once, after the failure check, so a failed job
  // leaves stdout empty.
  std::fwrite(out.constData(), 1, out.size(), stdout);
  return 0;
}

// The beat stage of a headless job: features, the eight-network ensemble and the bar tracker.
int PrintBeats(TranscriptionJob* job, const Messages& messages, const QString& weights) {
  // The weight path goes straight to the detector and there is no error string to test here:
  // trouble is seen only through a watched report or a cancelled job.
  DownbeatDetector detector(weights.isEmpty() ? BeatNetWeights::ResourcePath() : weights);
  StageMessages reports(messages);
  reports.Watch(&detector);
  detector.Calculate(job);
  if (!reports.Failure(*job).isEmpty()) {
    Fail(reports.Failure(*job));
    return 1;
  }
  QByteArray out;
  // A job without beats prints nothing and still counts as a success.
  for (const Beat& beat : job->beats_)
    out += Seconds(beat.time_) + ' ' + QByteArray::number(beat.number_) + '\n';
  std::fwrite(out.constData(), 1, out.size(), stdout);
  return 0;
}

}  // namespace

// Checks the whole command line first, then loads the audio into one job, and then either prints
// notes or beats or writes the .npy files for the chosen mode. Returns 2 for a usage error found
// here, 1 when loading, analysis or writing fails, and 0 on success.
int main(int argc, char** argv) {
  // Installed before the application object exists, so that messages from its construction are
  // filtered as well.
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
  QCommandLineOption weights_option(
      "weights", "notes: the note network's weight file (default: the program's own).", "FILE");
  parser.addOption(weights_option);
  QCommandLineOption beat_weights_option(
      "beat-weights", "beats: the beat networks' weight file (default: the program's own).",
      "FILE");
  parser.addOption(beat_weights_option);
  parser.addPositionalArgument("audio", "The audio file to analyse (after notes or beats).");
  parser.addPositionalArgument("prefix", "Output path prefix (its folder must exist).");
  // Handles --help and unknown options by itself and exits the process, so the code below sees
  // only options declared above.
  parser.process(app);

  const QStringList args = parser.positionalArguments();
  // Empty means the file-writing mode. "notes song.wav" gives the command notes, while "song.wav
  // out/song" gives none. The size test comes first because args[0] must not be read from an empty
  // list. An audio file that is itself called notes has to be given as ./notes.
  const QString command =
      args.size() == 2 && (args[0] == "notes" || args[0] == "beats") ? args[0] : QString();
  if (args.size() != 2) {
    Fail(
        "expected an audio file and an output prefix, or notes or beats and an audio file "
        "(see --help)");
    return 2;
  }
  // A weight option that would have no effect is refused rather than ignored, so a measurement
  // cannot silently run with other weights than the user named.
  if ((parser.isSet(weights_option) && command != "notes") ||
      (parser.isSet(beat_weights_option) && command != "beats")) {
    Fail("--weights goes with notes, --beat-weights with beats");
    return 2;
  }
  // Tests isSet and not the value, because the option's default makes the value non-empty even
  // when the user gave none.
  if (!command.isEmpty() && parser.isSet(mode_option)) {
    Fail("--mode goes with an output prefix, not with notes or beats");
    return 2;
  }
  // The audio file comes first with an output prefix but second after a command.
  const QString input = command.isEmpty() ? args[0] : args[1];
  int threads = QThread::idealThreadCount();
  if (parser.isSet(threads_option)) {
    bool ok = false;
    // Input such as "abc" or "2.5" clears ok; 0 and negative numbers parse but fail the range
    // test.
    threads = parser.value(threads_option).toInt(&ok);
    if (!ok || threads < 1) {
      Fail("--threads needs a whole number of at least 1");
      return 2;
    }
  }
  // Matters only for the detected default, as an explicit count below 1 has already been refused.
  threads = std::max(threads, 1);
  const QString mode = parser.value(mode_option);
  // Checked before the audio is read, so a mistyped mode fails at once. For notes and beats the
  // default passes.
  if (mode != "spectrogram" && mode != "beats-features") {
    Fail("--mode must be spectrogram or beats-features");
    return 2;
  }

  // A whole-file job that finds notes, its audio read by the program's own audio input.
  TranscriptionJob job;
  // The job is set up completely before Audio receives it.
  job.find_notes_ = true;
  job.full_song_ = true;
  job.input_filename_ = input;
  job.thread_count_ = threads;
  Messages messages;
  // Lives outside the block because the handler writes to it and the error path reads it after the
  // Audio object is gone.
  QString failure;
  {
    Audio audio(&job);
    QObject::connect(&audio, &Audio::Message,
                     [&](Messages::Message code, const QString& additional) {
                       failure = messages.GetMessage(code) + additional;
                     });
    // The code below needs the loading to be finished when this returns, since it reads the job's
    // flags straight away.
    RunInBackground(&audio);
  }
  // The job's flags decide about success, not the message: a report alone does not stop the run,
  // and a failure without one gets a general text.
  if (job.cancelled_ || !job.audio_loaded_) {
    Fail(input + ": " + (failure.isEmpty() ? QString("cannot read the audio") : failure));
    return 1;
  }
  if (command == "notes")
    return PrintNotes(&job, messages, parser.value(weights_option));
  if (command == "beats")
    return PrintBeats(&job, messages, parser.value(beat_weights_option));

  const QString prefix = args[1];
  QString error;
  // Only the beat features are needed here, so the main spectrogram is not computed in this mode.
  if (mode == "beats-features") {
    DownbeatDetector detector;
    bool out_of_memory = false;
    QObject::connect(&detector, &DownbeatDetector::Message,
                     [&](Messages::Message code, const QString&) {
                       if (code == Messages::kOutOfMemory)
                         out_of_memory = true;
                     });
    // Used as a batch whose entry 0 holds one row per frame; shape_[2] is the number of columns
    // per row.
    const Tensor features = detector.CalculateFeatures(job);
    if (out_of_memory) {
      Fail("out of memory while computing the beat features");
      return 1;
    }
    // One time per feature row, which keeps the two files the same length. With a start time of 0,
    // frame 250 lies at 2.5 s; multiplying by the index avoids the rounding drift of a running
    // sum.
    std::vector<double> times(features.data_[0].size());
    for (size_t t = 0; t < times.size(); ++t)
      times[t] = job.start_time_ + t * 0.01;
    // The || stops at the first failure, so error describes that one. Each file is replaced on its
    // own: if the times fail, the new feature file is already in place.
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
  // Tested before the job's spectrogram is touched, so an incomplete result is not written out.
  if (out_of_memory) {
    Fail("out of memory while computing the spectrogram");
    return 1;
  }

  const Spectrogram& s = job.spectrogram_;
  // One row per bin with time_count_ values in each; WriteNpyMatrix refuses rows of another
  // length. The files are written in this order up to the first failure, and those already written
  // stay.
  if (!WriteNpyMatrix(prefix + ".spectrogram.npy", s.amplitudes_, s.time_count_, &error) ||
      !WriteNpyVector(prefix + ".frequencies.npy", s.frequencies_, &error) ||
      !WriteNpyVector(prefix + ".times.npy", s.times_, &error)) {
    Fail(error);
    return 1;
  }
  return 0;
}
