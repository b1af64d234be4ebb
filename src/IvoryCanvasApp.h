#pragma once

#include <QCommandLineParser>
#include <QString>
#include <memory>

class JobManager;
class QCoreApplication;
class QTemporaryDir;

// True when any argument, the program path at index 0 included, is exactly "-a" or exactly
// "--headless"; false when argc is below 1. Only these exact words make a run headless: the
// parser's knowledge of option "a" (a compacted "-al", say) is never consulted.
bool IsHeadless(int argc, char** argv);

// The application object: decides once whether the run is headless, creates the Qt
// application, runs the start-up tasks (types, name and version, the job manager, the command
// line) and enters the event loop. Lives on the stack of main for the whole run.
class IvoryCanvasApp {
 public:
  // An empty app_dir_override means the folder of the running executable.
  explicit IvoryCanvasApp(const QString& app_dir_override);
  ~IvoryCanvasApp();

  // The whole run; returns the process exit code.
  int Run(int argc, char** argv);
  // False when the run must end at once (with exit_code_); true to enter the event loop.
  bool StartupTasks(const QCoreApplication& app);
  // Turns the arguments into at most one job and queues it; same result as StartupTasks.
  bool ProcessCommandLineArguments(const QCoreApplication& app);

 private:
  // Prints a command-line error line and makes the run end with exit code 1.
  bool CommandLineError(const QString& line);
  // Reads a time option (whole milliseconds, not negative) into `ms` when it is given; false
  // with the error line in `error` for any other value.
  bool Milliseconds(const QString& option, const QString& name, long long* ms,
                    QString* error) const;

  std::shared_ptr<JobManager> job_manager_;
  QString app_dir_override_;
  bool headless_ = false;
  QCommandLineParser parser_;
  // Exit code of a run that StartupTasks ends: 0 for help, version or nothing to do, 1 for a
  // command-line error.
  int exit_code_ = 0;
  // The private runtime folder made for a run started without one; it outlives the Qt
  // application object.
  std::unique_ptr<QTemporaryDir> runtime_dir_;
};
