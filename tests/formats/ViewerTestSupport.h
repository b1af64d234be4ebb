#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// Helpers of the viewer tests: the event loop, and the PDF tools that read what was printed.
namespace viewer_test {

// Runs the event loop until `done` holds or `ms` pass; returns done().
bool ProcessEventsUntil(const std::function<bool()>& done, int ms = 60000);
// Standard output of a program run with `arguments`; empty when it failed.
QString RunTool(const QString& program, const QStringList& arguments);
// What pdfinfo, pdftotext and pdftoppm make of a PDF file.
struct PdfFacts {
  bool a4_portrait = false;
  int pages = 0;
  QString text;     // all pages
  int dark_pixels;  // page 1 at 30 dpi, grey below 128
};
PdfFacts ReadPdf(const QString& path);

}  // namespace viewer_test
