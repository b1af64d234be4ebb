#include "ViewerConsolePage.h"

ViewerConsolePage::ViewerConsolePage(ConsoleHandler on_console, QObject* parent)
    : QWebEnginePage(parent), on_console_(std::move(on_console)) {}

void ViewerConsolePage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level,
                                                 const QString& message, int line,
                                                 const QString& source) {
  if (on_console_)
    on_console_(message);
}
