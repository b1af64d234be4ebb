// The fatal message ends the event loop, so these cases have an executable of their own.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QTimer>
#include <QtTest/QTest>
#include <functional>

#include "MainWindowTestSupport.h"
#include "TestLog.h"

namespace {

// Runs the event loop in which the window shows message 42; `dismiss` closes the box.
int ExitCodeAfter(WindowFixture* f, const std::function<void(QMessageBox*)>& dismiss) {
  MainWindow* w = f->Open();
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      poll.stop();
      dismiss(box);
    }
  });
  poll.start();
  QTimer::singleShot(0, w, [w] { w->Message(Messages::kOutOfMemory); });
  QTimer guard;  // never hang on a loop that does not end
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
  guard.start(20000);
  return QApplication::exec();
}

TEST(MainWindowExitTest, TheFatalMessageEndsTheRunWithCodeOne) {
  const std::vector<std::pair<const char*, std::function<void(QMessageBox*)>>> ways = {
      {"button", [](QMessageBox* box) { box->button(QMessageBox::Ok)->click(); }},
      {"escape", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); }},
  };
  for (const auto& way : ways) {
    WindowFixture f;
    f.jm->StartupTasks();
    EXPECT_EQ(ExitCodeAfter(&f, way.second), 1) << way.first;
    const QStringList lines = test_log::UnscrambleAll(f.jm->RunLogText().toUtf8());
    EXPECT_EQ(lines.filter("Error exit").size(), 1) << way.first;
    EXPECT_EQ(lines.filter("Message: is_fatal_error=1, text=Fatal error: out of memory.").size(), 1)
        << way.first;
  }
}

}  // namespace
