/*
 * Routes each chooser call to a replaceable function, or to the platform when none is set. Each
 * function lives in a static inside its accessor, which both the setter and the caller go through,
 * so a change takes effect at the next call.
 */
#include "Choosers.h"

#include "core/Preferences.h"

namespace choosers {
namespace {

// The static is built at the first call, so a handler can be set at any point of start-up. It
// starts empty, which means the platform's chooser.
std::function<QString(const Request&)>& ChooserHandler() {
  static std::function<QString(const Request&)> handler;
  return handler;
}

std::function<QStringList(const Request&)>& FilesChooserHandler() {
  static std::function<QStringList(const Request&)> handler;
  return handler;
}

std::function<int()>& ThreadCountSource() {
  static std::function<int()> source;
  return source;
}

QString PlatformChooser(const Request& r) {
  switch (r.kind) {
    case Request::kFolder:
      return QFileDialog::getExistingDirectory(r.parent, r.caption, r.start,
                                               r.options | QFileDialog::ShowDirsOnly);
    // Asked through Choose, kOpenFiles gives one file; several come only from ChooseFiles.
    case Request::kOpenFiles:
    case Request::kOpenFile:
      return QFileDialog::getOpenFileName(r.parent, r.caption, r.start, r.filter, nullptr,
                                          r.options);
    case Request::kSaveFile: {
      // Qt reads the preselected filter from this string and writes the user's choice back, so it
      // needs a copy of the const request's text. The choice itself is dropped.
      QString selected = r.selected_filter;
      return QFileDialog::getSaveFileName(r.parent, r.caption, r.start, r.filter,
                                          selected.isEmpty() ? nullptr : &selected, r.options);
    }
  }
  return QString();
}

}  // namespace

QString Choose(const Request& request) {
  const auto& handler = ChooserHandler();
  return handler ? handler(request) : PlatformChooser(request);
}

QStringList ChooseFiles(const Request& r) {
  const auto& handler = FilesChooserHandler();
  if (handler)
    return handler(r);
  return QFileDialog::getOpenFileNames(r.parent, r.caption, r.start, r.filter, nullptr, r.options);
}

int IdealThreadCount() {
  const auto& source = ThreadCountSource();
  return source ? source() : Preferences::MaxThreadCount();
}

void SetChooser(std::function<QString(const Request&)> handler) {
  ChooserHandler() = std::move(handler);
}

void SetFilesChooser(std::function<QStringList(const Request&)> handler) {
  FilesChooserHandler() = std::move(handler);
}

void SetIdealThreadCount(std::function<int()> source) {
  ThreadCountSource() = std::move(source);
}

}  // namespace choosers
