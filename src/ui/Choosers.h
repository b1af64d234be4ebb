#pragma once

#include <QFileDialog>
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

// The dialogs' file and folder choosers and the machine's thread count go through these calls, so
// that a test can answer them. The defaults are the platform's choosers and
// Preferences::MaxThreadCount.
namespace choosers {

struct Request {
  enum Kind { kFolder, kOpenFile, kSaveFile, kOpenFiles };
  Kind kind = kOpenFile;
  QWidget* parent = nullptr;
  QString caption;
  QString start;            // folder or file the chooser starts at
  QString filter;           // empty: every file
  QString selected_filter;  // empty: none
  QFileDialog::Options options;
};

// The chosen path; empty when the chooser was cancelled.
QString Choose(const Request& request);
// Several files at once (kOpenFiles); empty when the chooser was cancelled.
QStringList ChooseFiles(const Request& request);
// The ideal thread count of the machine: 0 or less when it reports none.
int IdealThreadCount();

// A handler replaces the real call until it is reset with an empty function.
void SetChooser(std::function<QString(const Request&)> handler);
void SetFilesChooser(std::function<QStringList(const Request&)> handler);
void SetIdealThreadCount(std::function<int()> source);

}  // namespace choosers
