#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QString>

namespace viewer_test {

// The main() of a suite that shows viewers. As the program does without a display: offscreen,
// software scene graph, and the web engine's sandbox off only where it cannot start (as root).
// A non-empty application_name is set as the program's name before the tests run.
// Before the QApplication is made.
inline void PrepareDisplaylessWebEngine() {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_QUICK_BACKEND", "software");
  if (::geteuid() == 0)
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

inline int RunViewerTests(int argc, char** argv, const QString& application_name = QString()) {
  PrepareDisplaylessWebEngine();
  QApplication app(argc, argv);
  if (!application_name.isEmpty())
    QCoreApplication::setApplicationName(application_name);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

}  // namespace viewer_test
