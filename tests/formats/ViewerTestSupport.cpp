#include "ViewerTestSupport.h"

#include <QColor>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace viewer_test {

bool ProcessEventsUntil(const std::function<bool()>& done, int ms) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < ms)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

QString RunTool(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
      process.exitCode() != 0)
    return QString();
  return QString::fromUtf8(process.readAllStandardOutput());
}

PdfFacts ReadPdf(const QString& path) {
  PdfFacts facts;
  facts.dark_pixels = 0;
  const QString info = RunTool("pdfinfo", {path});
  const QRegularExpressionMatch size =
      QRegularExpression(R"(Page size:\s+([\d.]+) x ([\d.]+) pts \(A4\))").match(info);
  facts.a4_portrait = size.hasMatch() && size.captured(1).toDouble() < size.captured(2).toDouble();
  facts.pages = QRegularExpression(R"(Pages:\s+(\d+))").match(info).captured(1).toInt();
  facts.text = RunTool("pdftotext", {path, "-"});
  QTemporaryDir dir;
  RunTool("pdftoppm",
          {"-png", "-r", "30", "-f", "1", "-l", "1", "-singlefile", path, dir.filePath("page")});
  const QImage image(dir.filePath("page.png"));
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qGray(image.pixel(x, y)) < 128)
        ++facts.dark_pixels;
  return facts;
}

}  // namespace viewer_test

// Under the sanitizers: the web engine and Qt's offscreen platform keep allocations until the
// process ends (nothing of ours is involved). Their frames are found only with full unwinding,
// since those libraries are built without frame pointers.
extern "C" const char* __asan_default_options() {
  return "fast_unwind_on_malloc=0";
}
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libQt5WebEngineCore.so\nleak:libqoffscreen.so\n";
}
