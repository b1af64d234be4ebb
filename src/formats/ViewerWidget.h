#pragma once

#include <QByteArray>
#include <QString>
#include <QTimer>
#include <QWidget>

#include "core/Messages.h"

class QWebEngineView;

// A web view that draws a MusicXML file with the sheet-music renderer and can print the drawn
// page to PDF. Shown inside the viewer window, and invisibly (opacity 0) for a job's PDF, in
// which case it prints once its page reports the score drawn and then reports exactly once:
// Saved after the write attempt, or Failed when nothing could be printed (page failed, script
// error, time-out). GUI thread only.
class ViewerWidget : public QWidget {
  Q_OBJECT
 public:
  // A parentless widget of 1024 x 750 pixels whose MusicXML file is "temp.xml" in `folder`; an
  // empty pdf_path prints nothing.
  ViewerWidget(const QString& folder, bool visible, const QString& pdf_path);
  ~ViewerWidget() override;

  // Builds the page pointed at xml_path_ and starts loading it; the render time-out starts now.
  void LoadPage();
  // Prints the page to PDF (A4 portrait, no margins); the result goes to PdfSaveCallback.
  void SavePdf(const QString& path);
  // Writes `pdf` to `path` (missing folders created, the file replaced whole), then Saved.
  void PdfSaveCallback(const QByteArray& pdf, const QString& path);

  // True once the page reported the score drawn.
  bool rendered() const { return drawn_; }
  // True once the printed PDF reached its file.
  bool written() const { return written_; }
  // Milliseconds allowed for drawing, and again for printing, before the widget gives up.
  void set_timeout_ms(int ms) { timeout_ms_ = ms; }
  static constexpr int kDefaultTimeoutMs = 60000;

  QString xml_path_;  // absolute path of the MusicXML file to show
  QString pdf_path_;  // where to write the PDF; empty = no PDF

 signals:
  // After each PDF write attempt, also when the file could not be written.
  void Saved();
  // A PDF was asked for and nothing was printed.
  void Failed();
  // The page's script drew the score.
  void Rendered();
  void Message(Messages::Message message, QString additional = QString());

 private slots:
  void AfterPageLoaded(bool ok);

 private:
  enum class State { kIdle, kLoading, kPrinting, kDone };

  void ConsoleLine(const QString& line);
  void PrintIfReady();
  // Ends the widget's work without a PDF: a message with the reason, then Failed when a PDF was
  // asked for (whoever asked reports the file).
  void Fail(const QString& reason);

  QWebEngineView* view_ = nullptr;  // owned through the layout
  QTimer timeout_;
  int timeout_ms_ = kDefaultTimeoutMs;
  QString token_;  // marks the start-up step's report among the page's console lines
  State state_ = State::kIdle;
  bool loaded_ = false;
  bool drawn_ = false;
  bool written_ = false;
};
