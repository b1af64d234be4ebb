#include "ViewerConsolePage.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWebEngineProfile>

namespace {

// One profile for every viewer page of the run, kept in memory only: the page is built from a
// local file and needs no cookies or cache, and runs at the same time would otherwise share
// one store on disk and lock each other out of it. It goes with the application object.
QWebEngineProfile* PrivateProfile() {
  static QPointer<QWebEngineProfile> profile;
  if (!profile)
    profile = new QWebEngineProfile(QCoreApplication::instance());
  return profile;
}

}  // namespace

ViewerConsolePage::ViewerConsolePage(ConsoleHandler on_console, QObject* parent)
    : QWebEnginePage(PrivateProfile(), parent), on_console_(std::move(on_console)) {}

void ViewerConsolePage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level,
                                                 const QString& message, int line,
                                                 const QString& source) {
  if (on_console_)
    on_console_(message);
}
