#pragma once

#include <QString>
#include <QWebEnginePage>
#include <functional>

// The viewer's web page: hands every console line of the page's scripts to `on_console_`,
// where the viewer reads its start-up step's report. Used on the GUI thread only.
class ViewerConsolePage : public QWebEnginePage {
 public:
  using ConsoleHandler = std::function<void(const QString& message)>;

  ViewerConsolePage(ConsoleHandler on_console, QObject* parent);

 protected:
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                int line, const QString& source) override;

 private:
  ConsoleHandler on_console_;
};
