#include "TestPython.h"

#include <QProcess>

namespace test_python {

bool RunPython(const QStringList& arguments, QString* output) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(kPython, arguments);
  if (!process.waitForStarted(10000))
    return false;
  process.waitForFinished(300000);
  *output = QString::fromLocal8Bit(process.readAll());
  return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

}  // namespace test_python
