#include "TestPython.h"

#include <QProcess>

namespace test_python {

bool RunPython(const QStringList& arguments, QString* output) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(kPython, arguments);
  if (!process.waitForStarted(10000))
    return false;
  // A run still going after five minutes has failed: its exit code would read as 0.
  const bool finished = process.waitForFinished(300000);
  if (!finished) {
    process.kill();
    process.waitForFinished();
  }
  *output = QString::fromLocal8Bit(process.readAll());
  return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

}  // namespace test_python
