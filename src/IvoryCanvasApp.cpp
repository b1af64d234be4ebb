#include "IvoryCanvasApp.h"

#include <unistd.h>

#include <QApplication>
#include <QCommandLineOption>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMetaType>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
#include <mutex>

#include "CommandLineFiles.h"
#include "StopSignals.h"
#include "core/Constants.h"
#include "core/JobManager.h"
#include "core/JobTasks.h"
#include "core/Preferences.h"
#include "core/SpectrogramCsv.h"
#include "core/TranscriptionJob.h"
#include "nn/NetWeights.h"
#include "ui/MainWindow.h"

namespace {

void SetIfUnset(const char* name, const char* value) {
  if (qEnvironmentVariableIsEmpty(name))
    qputenv(name, value);
}

// A headless run never needs a display, and must not fail on one named but not there (an ssh
// session, a build job): it uses Qt's offscreen platform unless the user chose one, with the
// software scene graph that the PDF step's web view renders with. A windowed run does the same
// only without any display, so that help, version and command-line errors still work. The web
// engine refuses to start its sandbox as root, so it runs without one only there. These are
// start-up conditions of the platform, not settings.
void PreparePlatform(bool headless) {
  if (headless ||
      (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))) {
    SetIfUnset("QT_QPA_PLATFORM", "offscreen");
    SetIfUnset("QT_QUICK_BACKEND", "software");
  }
  if (::geteuid() == 0)
    SetIfUnset("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

// Debug lines only when asked for through Qt's logging rules (QT_LOGGING_RULES and the
// configuration files override these). A headless run shows its own lines only: the notices of
// the platform and the web engine stay out too.
void QuietenLogging(bool headless) {
  QLoggingCategory::setFilterRules(headless ? QStringLiteral("*.debug=false\n*.info=false\n"
                                                             "*.warning=false")
                                            : QStringLiteral("*.debug=false"));
}

// The web engine and the platform want a private runtime folder; without one they warn and
// make one of their own that stays behind. The folder made here goes with the run.
std::unique_ptr<QTemporaryDir> PrivateRuntimeFolder() {
  if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
    return nullptr;
  auto folder = std::make_unique<QTemporaryDir>(
      QDir(QDir::tempPath()).filePath(QStringLiteral("ivorycanvas-runtime-XXXXXX")));
  if (!folder->isValid())
    return nullptr;
  QFile::setPermissions(folder->path(),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder->path()));
  return folder;
}

void PrintLine(const QString& line) {
  QTextStream out(stdout);
  out.setCodec("UTF-8");
  out << line << Qt::endl;
}

// Errors and warnings: standard output is kept for the lines other programs read.
void PrintError(const QString& line) {
  QTextStream err(stderr);
  err.setCodec("UTF-8");
  err << line << Qt::endl;
}

// A base-10 whole number; anything else counts as 0.
long long WholeNumber(const QString& text) {
  return text.toLongLong(nullptr, 10);
}

// The output options of the job that name a file, with the file each one writes.
std::vector<OutputOption> Outputs(const TranscriptionJob& job) {
  const std::vector<OutputOption> all = {
      {QStringLiteral("-x (--musicxml)"), job.musicxml_filename_},
      {QStringLiteral("-p (--pdf)"), job.pdf_filename_},
      {QStringLiteral("-m (--midi)"), job.midi_filename_},
      {QStringLiteral("-d (--icdt)"), job.icdt_filename_},
      {QStringLiteral("-c (--spectrogram)"),
       job.spectrogram_csv_filename_.isEmpty()
           ? QString()
           : spectrogram_csv::FileName(job.spectrogram_csv_filename_)},
  };
  std::vector<OutputOption> named;
  std::copy_if(all.begin(), all.end(), std::back_inserter(named),
               [](const OutputOption& o) { return !o.path.isEmpty(); });
  return named;
}

}  // namespace

bool IsHeadless(int argc, char** argv) {
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "-a") == 0 || std::strcmp(argv[i], "--headless") == 0)
      return true;
  }
  return false;
}

IvoryCanvasApp::IvoryCanvasApp(const QString& app_dir_override)
    : app_dir_override_(app_dir_override) {}

IvoryCanvasApp::~IvoryCanvasApp() = default;

int IvoryCanvasApp::Run(int argc, char** argv) {
  headless_ = IsHeadless(argc, argv);
  // A platform the user chose (offscreen in tests) is honoured; without one and without a
  // display, an invisible window would wait forever.
  const bool window_can_show = !qEnvironmentVariableIsEmpty("DISPLAY") ||
                               !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
                               !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
  PreparePlatform(headless_);
  QuietenLogging(headless_);
  runtime_dir_ = PrivateRuntimeFolder();
  // The web engine of the sheet-music viewer shares its contexts with the widgets' own.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  // Told to stop, a headless run cancels its job and ends through the event loop, so that the
  // job manager's teardown removes the temporary files; what is written stays.
  int stop_exit_code = 0;
  std::unique_ptr<StopSignals> stop_signals;
  if (headless_) {
    stop_signals = std::make_unique<StopSignals>([this, &stop_exit_code](int signal_number) {
      stop_exit_code = 128 + signal_number;
      if (job_manager_) {
        std::shared_ptr<TranscriptionJob> current;
        {
          std::lock_guard<std::recursive_mutex> lock(job_manager_->queue_mutex_);
          if (!job_manager_->queue_.empty())
            current = job_manager_->queue_.front();
        }
        job_manager_->Stop(current.get());
      }
      QCoreApplication::exit(stop_exit_code);
    });
  }
  // The job manager goes before the Qt application object, so that its worker thread never
  // runs an event loop without one.
  if (!StartupTasks(app)) {
    job_manager_.reset();
    return exit_code_;
  }
  if (headless_) {
    const int code = app.exec();
    job_manager_.reset();
    return stop_exit_code != 0 ? stop_exit_code : code;
  }
  if (!window_can_show) {
    job_manager_.reset();
    PrintError(QStringLiteral(
        "The window needs a display; run with -a (headless) to transcribe without one."));
    return 1;
  }
  int code = 0;
  {
    MainWindow window(app, job_manager_, nullptr);
    window.show();
    QTimer::singleShot(0, &window, &MainWindow::StartupTasks);
    code = app.exec();
  }
  job_manager_.reset();
  return code;
}

bool IvoryCanvasApp::StartupTasks(const QCoreApplication& app) {
  qRegisterMetaType<JobTasks::Tasks>("JobTasks::Tasks");
  qRegisterMetaType<std::shared_ptr<TranscriptionJob>>("std::shared_ptr<TranscriptionJob>");
  // The name comes first: the per-user data folder, and the settings in it, are named after it.
  QCoreApplication::setApplicationVersion(Constants::sw_version.ToString());
  QCoreApplication::setApplicationName(Constants::program_name);
  job_manager_ = std::make_shared<JobManager>(headless_, app_dir_override_);
  // Before any job can run. A missing or damaged weight file does not stop the run (a length
  // request needs no note network): the note-finding stage reports it from the recorded state.
  QString weights_error;
  SetNetWeights(&weights_error);
  return ProcessCommandLineArguments(app);
}

bool IvoryCanvasApp::CommandLineError(const QString& line) {
  PrintError(line);
  exit_code_ = 1;
  return false;
}

bool IvoryCanvasApp::ProcessCommandLineArguments(const QCoreApplication& app) {
  parser_.setApplicationDescription(QStringLiteral("IvoryCanvas command line"));
  const QCommandLineOption help = parser_.addHelpOption();
  const QCommandLineOption version = parser_.addVersionOption();
  parser_.addPositionalArgument(QStringLiteral("source"),
                                QStringLiteral("Source audio file (mp3, wav, etc.)"), QString());
  const QList<QCommandLineOption> options = {
      {{"x", "musicxml"}, "Save the musicXML file", "musicXML full filename"},
      {{"p", "pdf"}, "Save as PDF", "pdf full file name"},
      {{"m", "midi"}, "Save a MIDI file", "midi full filename"},
      {{"d", "icdt"}, "Save an IvoryCanvas data file", "icdt full filename"},
      {{"c", "spectrogram"}, "Save the spectrogram CSV file", "Spectrogram full filename"},
      {{"a", "headless"}, "Headless (No GUI)"},
      {{"l", "getAudioLength"}, "Print the audio length in milliseconds and exit"},
      {{"s", "start"}, "The audio time in milliseconds to begin processing", "start-time"},
      {{"e", "end"}, "The audio time in milliseconds to end processing", "end-time"},
      {{"j", "lowestKey"},
       "The lowest note in a custom range for sheet music (1-88)",
       "lowest key"},
      {{"k", "highestKey"},
       "The highest note in a custom range for sheet music (1-88)",
       "highest key"},
      {{"r", "removeOutside"}, "Remove notes outside the custom range for sheet music"},
      {{"b", "bassClefOnly"}, "Only use the bass clef for sheet music"},
      {{"t", "trebleClefOnly"}, "Only use the treble clef for sheet music"},
      {QStringList{"threads"}, "Number of threads to use", "thread count"},
  };
  parser_.addOptions(options);

  // Help, version and errors end the run here rather than inside the parser, so that the job
  // manager is torn down normally and its temporary folder goes with it.
  if (!parser_.parse(app.arguments())) {
    QTextStream err(stderr);
    err << QCoreApplication::applicationName() << ": " << parser_.errorText() << Qt::endl;
    exit_code_ = 1;
    return false;
  }
  if (parser_.isSet(help) || parser_.isSet(QStringLiteral("help-all"))) {
    QTextStream(stdout) << parser_.helpText() << Qt::flush;
    return false;
  }
  if (parser_.isSet(version)) {
    PrintLine(QCoreApplication::applicationName() + QLatin1Char(' ') +
              QCoreApplication::applicationVersion());
    return false;
  }

  const QStringList sources = parser_.positionalArguments();
  if (sources.isEmpty()) {
    if (!headless_)
      return true;
    return CommandLineError(
        QStringLiteral("Error: no source file: name the audio, MIDI or data file to transcribe."));
  }
  if (headless_ && sources.size() > 1)
    return CommandLineError(
        QStringLiteral("Error: only one source file can be given; also found: ") +
        sources.mid(1).join(QStringLiteral(", ")));

  std::shared_ptr<TranscriptionJob> job = job_manager_->NewJob();
  job->full_song_ = true;
  job->freq_resolution_ = Constants::kNeuralNetFrequenciesPerNote;
  job->from_command_line_ = true;
  job->musicxml_filename_ = parser_.value(QStringLiteral("x"));
  job->spectrogram_csv_filename_ = parser_.value(QStringLiteral("c"));
  job->icdt_filename_ = parser_.value(QStringLiteral("d"));
  job->midi_filename_ = parser_.value(QStringLiteral("m"));
  job->pdf_filename_ = parser_.value(QStringLiteral("p"));
  const std::vector<OutputOption> outputs = Outputs(*job);
  if (parser_.isSet(QStringLiteral("l"))) {
    job->print_audio_length_ = true;
    job->quit_when_done_ = true;
    if (!outputs.empty()) {
      QStringList names;
      for (const OutputOption& output : outputs)
        names << output.name;
      PrintError(QStringLiteral("Warning: -l (--getAudioLength) only prints the audio length; "
                                "ignored: ") +
                 names.join(QStringLiteral(", ")));
      for (QString* path : {&job->musicxml_filename_, &job->spectrogram_csv_filename_,
                            &job->icdt_filename_, &job->midi_filename_, &job->pdf_filename_})
        path->clear();
    }
  } else if (headless_ && outputs.empty()) {
    return CommandLineError(
        QStringLiteral("Error: nothing to write: name at least one output with -x, -p, -m, -d or "
                       "-c, or ask for the audio length with -l."));
  }

  QString error;
  long long start_ms = 0;
  long long end_ms = 0;
  if (!Milliseconds(QStringLiteral("s"), QStringLiteral("-s (--start)"), &start_ms, &error) ||
      !Milliseconds(QStringLiteral("e"), QStringLiteral("-e (--end)"), &end_ms, &error))
    return CommandLineError(error);
  // An end of 0 means the end of the audio, as when none is given.
  if (end_ms > 0 && end_ms <= start_ms)
    return CommandLineError(
        QStringLiteral("Error: the end (-e %1 ms) must come after the start (-s %2 ms).")
            .arg(end_ms)
            .arg(start_ms));
  job->start_time_ = static_cast<double>(start_ms) * 0.001;
  job->stop_time_ = static_cast<double>(end_ms) * 0.001;
  if (job->start_time_ != 0.0 || job->stop_time_ != 0.0)
    job->full_song_ = false;

  SheetMusicOptions& sheet = job->sheet_music_options_;
  if (parser_.isSet(QStringLiteral("j")))
    sheet.lowest_note_idx = static_cast<int>(WholeNumber(parser_.value(QStringLiteral("j"))) - 1);
  if (parser_.isSet(QStringLiteral("k")))
    sheet.highest_note_idx = static_cast<int>(WholeNumber(parser_.value(QStringLiteral("k"))) - 1);
  sheet.remove_notes_outside_range = parser_.isSet(QStringLiteral("r"));
  if (parser_.isSet(QStringLiteral("b")) && parser_.isSet(QStringLiteral("t")))
    return CommandLineError(QStringLiteral(
        "Error: -b (--bassClefOnly) and -t (--trebleClefOnly) cannot be used together."));
  if (parser_.isSet(QStringLiteral("b")))
    sheet.use_treble_clef = false;
  else if (parser_.isSet(QStringLiteral("t")))
    sheet.use_bass_clef = false;

  if (parser_.isSet(QStringLiteral("threads"))) {
    // Every parallel loop needs at least one thread; a count the user typed wrong is an error
    // rather than a silent fallback to the preference. More threads than the machine runs at
    // once only make the job slower.
    const QString value = parser_.value(QStringLiteral("threads"));
    const long long threads = WholeNumber(value);
    if (threads < 1)
      return CommandLineError(QStringLiteral("Error: the thread count must be at least 1."));
    const int most = Preferences::MaxThreadCount();
    if (threads > most)
      PrintError(QStringLiteral("Warning: this machine runs %1 threads at a time; using %1 instead "
                                "of --threads %2.")
                     .arg(most)
                     .arg(value));
    job->thread_count_ = static_cast<int>(std::min<long long>(threads, most));
  }

  if (sheet.lowest_note_idx < 0 || sheet.lowest_note_idx > 87 || sheet.highest_note_idx < 0 ||
      sheet.highest_note_idx > 87)
    return CommandLineError(
        QStringLiteral("Error: the lowest and highest notes must be between 1 and 88."));
  if (sheet.highest_note_idx < sheet.lowest_note_idx)
    return CommandLineError(QStringLiteral(
        "Error: the lowest note is above the highest note: they are given the wrong way round."));
  if (sheet.highest_note_idx - sheet.lowest_note_idx + 1 <= 11)
    return CommandLineError(
        QStringLiteral("Error: the lowest and highest notes cannot be less than an octave apart."));

  const bool names_score_output = !job->musicxml_filename_.isEmpty() ||
                                  !job->icdt_filename_.isEmpty() ||
                                  !job->midi_filename_.isEmpty() || !job->pdf_filename_.isEmpty();
  job->find_notes_ = names_score_output || parser_.optionNames().isEmpty();

  job->input_filename_ = QFileInfo(sources.first()).absoluteFilePath();
  if (!QFileInfo::exists(job->input_filename_))
    PrintError(QStringLiteral("Warning: could not find audio file ") + job->input_filename_);

  // Refused before any work: the result would replace the recording, or one output another,
  // or the job would run for nothing when its file cannot be written.
  const std::vector<OutputOption> written = Outputs(*job);
  QString problem = OutputConflict(job->input_filename_, written);
  if (problem.isEmpty())
    problem = UnwritableOutput(written);
  if (!problem.isEmpty())
    return CommandLineError(problem);

  if (!job->SaveFilenames().empty())
    job->quit_when_done_ = true;

  QString settings = QStringLiteral("Command line arguments: x=") + job->musicxml_filename_ +
                     QStringLiteral(", d=") + job->icdt_filename_ + QStringLiteral(", m=") +
                     job->midi_filename_ + QStringLiteral(", c=") + job->spectrogram_csv_filename_ +
                     QStringLiteral(", n=") + job->notes_csv_filename_ + QStringLiteral(", tr=") +
                     job->training_csv_filename_ + QStringLiteral(", p=") + job->pdf_filename_ +
                     QStringLiteral(", filename=") + sources.first();
  settings.replace(QLatin1Char(','), QLatin1Char('_'));

  if (headless_) {
    job->quit_when_done_ = true;
    job_manager_->StartupTasks();
    // Recorded now that the log is open (before, the line would be dropped).
    job_manager_->LogStep(settings);
  }
  job_manager_->AddJob(job);
  return true;
}

bool IvoryCanvasApp::Milliseconds(const QString& option, const QString& name, long long* ms,
                                  QString* error) const {
  if (!parser_.isSet(option))
    return true;
  const QString value = parser_.value(option);
  bool ok = false;
  *ms = value.toLongLong(&ok, 10);
  if (!ok) {
    *error = QStringLiteral("Error: %1 needs a time in whole milliseconds, not \"%2\".")
                 .arg(name, value);
    return false;
  }
  if (*ms < 0) {
    *error = QStringLiteral("Error: %1 cannot be negative: %2 ms.").arg(name).arg(*ms);
    return false;
  }
  return true;
}
