#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

// Runs of the real program (IVC_BINARY, defined by the test target) with their own data,
// runtime and temporary folders and no display, as on a server (or on the Qt platform named by
// platform_). Under the sanitizers the leak checker gets the suppressions beside the tests.

namespace program_run {

struct Result {
  int exit_code = -1;
  bool crashed = true;
  QString out;
  QString err;
};

class ProgramRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root_.isValid());
    QDir root(root_.path());
    ASSERT_TRUE(root.mkpath("data") && root.mkpath("tmp") && root.mkpath("runtime") &&
                root.mkpath("audio"));
    QFile::setPermissions(root.filePath("runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }

  QString Audio(const QString& name) const { return root_.filePath("audio/" + name); }
  QString DataFolder() const { return root_.filePath("data/IvoryCanvas"); }

  // The environment of every run: a server's, with the folders above.
  QProcessEnvironment Environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");  // the program chooses the offscreen platform itself
    if (!platform_.isEmpty())
      env.insert("QT_QPA_PLATFORM", platform_);
    env.remove("QT_LOGGING_RULES");
    env.insert("XDG_DATA_HOME", root_.filePath("data"));
    env.insert("XDG_RUNTIME_DIR", root_.filePath("runtime"));
    env.insert("TMPDIR", root_.filePath("tmp"));
    if (env.contains("ASAN_OPTIONS")) {
      env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":fast_unwind_on_malloc=0");
      env.insert("LSAN_OPTIONS",
                 QString("suppressions=%1:print_suppressions=0").arg(IVC_LSAN_SUPPRESSIONS));
    }
    return env;
  }

  // Starts the program without waiting for it; Finish collects it.
  std::unique_ptr<QProcess> Start(const QStringList& arguments,
                                  const QProcessEnvironment& env) const {
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(env);
    process->setWorkingDirectory(root_.filePath("audio"));
    process->start(program_, arguments);
    return process;
  }

  // Checks that the run's temporary folder went with it, unless other runs are still going.
  Result Finish(QProcess* process, bool others_running = false) {
    Result r;
    if (!process->waitForStarted(10000) || !process->waitForFinished(120000)) {
      process->kill();
      process->waitForFinished();
      ADD_FAILURE() << "the program did not finish";
      return r;
    }
    r.crashed = process->exitStatus() != QProcess::NormalExit;
    r.exit_code = process->exitCode();
    r.out = QString::fromUtf8(process->readAllStandardOutput());
    r.err = QString::fromUtf8(process->readAllStandardError());
    // Whatever happened, the run's temporary folder went with it.
    if (!others_running)
      EXPECT_TRUE(QDir(root_.filePath("tmp"))
                      .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden)
                      .isEmpty())
          << "left in the temporary folder after: " << process->arguments().join(' ').toStdString();
    return r;
  }

  Result Run(const QStringList& arguments, const QProcessEnvironment& env) {
    const std::unique_ptr<QProcess> process = Start(arguments, env);
    return Finish(process.get());
  }
  Result Run(const QStringList& arguments) { return Run(arguments, Environment()); }

  QTemporaryDir root_;
  QString program_ = IVC_BINARY;
  QString platform_;  // empty: none set, as on a server
};

}  // namespace program_run
