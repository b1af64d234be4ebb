#include "ViewerWidget.h"

#include <QDir>
#include <QFileInfo>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPointer>
#include <QSaveFile>
#include <QTextStream>
#include <QUrl>
#include <QUuid>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <exception>

#include "ViewerConsolePage.h"
#include "ViewerPageText.h"
#include "core/Utilities.h"

// The resources live in a static library: without this reference the linker drops them.
static void InitViewerResources() {
  Q_INIT_RESOURCE(viewer);
}

ViewerWidget::ViewerWidget(const QString& folder, bool visible, const QString& pdf_path)
    : QWidget(nullptr),
      xml_path_(QDir(folder).absoluteFilePath(QStringLiteral("temp.xml"))),
      pdf_path_(pdf_path) {
  InitViewerResources();
  token_ = QUuid::createUuid().toString(QUuid::WithoutBraces);
  view_ = new QWebEngineView;
  view_->setPage(new ViewerConsolePage([this](const QString& line) { ConsoleLine(line); }, view_));
  view_->setContextMenuPolicy(Qt::NoContextMenu);
  auto* layout = new QVBoxLayout;
  layout->addWidget(view_);
  setLayout(layout);
  resize(1024, 750);
  // The web engine renders only shown widgets: an invisible one is shown fully transparent. It is
  // no window of the user's, so its going must not end the program as a last window would.
  if (!visible) {
    setWindowOpacity(0.0);
    setAttribute(Qt::WA_QuitOnClose, false);
  }
  timeout_.setSingleShot(true);
  connect(&timeout_, &QTimer::timeout, this, [this] {
    Fail(state_ == State::kPrinting ? QStringLiteral("printing took too long")
                                    : QStringLiteral("drawing took too long"));
  });
}

ViewerWidget::~ViewerWidget() {
  // The page answers a pending print with an empty result while it is destroyed; it must find
  // the widget whole and finished.
  state_ = State::kDone;
  timeout_.stop();
  delete view_;
  view_ = nullptr;
}

void ViewerWidget::LoadPage() {
  try {
    const QString script = ResourceText(QStringLiteral(":/viewer/script"));
    const QUrl url = QUrl::fromLocalFile(xml_path_);
    const QString page = viewer_page::BuildPage(ResourceText(QStringLiteral(":/viewer/html")),
                                                script, url.toString(), token_);
    if (viewer_page::DataAddressLength(page) > viewer_page::kMaxDataAddressLength)
      throw std::length_error("the sheet-music page is too large for the web view");
    state_ = State::kLoading;
    loaded_ = false;
    drawn_ = false;
    connect(view_, &QWebEngineView::loadFinished, this, &ViewerWidget::AfterPageLoaded,
            Qt::UniqueConnection);
    timeout_.start(timeout_ms_);
    // The page's base address is the file's own, so the script's request for it is a request
    // for a file in the same folder.
    view_->setHtml(page, url);
  } catch (const std::exception& e) {
    const QString text = QString::fromLocal8Bit(e.what());
    QTextStream(stderr) << text << Qt::endl;
    // A PDF that will never come must not keep its requester waiting.
    Fail(text);
  }
}

void ViewerWidget::AfterPageLoaded(bool ok) {
  if (state_ != State::kLoading)
    return;
  loaded_ = true;
  if (!ok) {
    Fail(QStringLiteral("the page did not load"));
    return;
  }
  PrintIfReady();
}

void ViewerWidget::ConsoleLine(const QString& line) {
  if (state_ != State::kLoading || !line.startsWith(token_ + QLatin1Char(' ')))
    return;
  const QString outcome = line.mid(token_.size() + 1);
  if (outcome == QLatin1String("drawn")) {
    drawn_ = true;
    emit Rendered();
    PrintIfReady();
    return;
  }
  QString reason = outcome;
  if (reason.startsWith(QLatin1String("failed ")))
    reason = reason.mid(7);
  Fail(reason);
}

void ViewerWidget::PrintIfReady() {
  if (!loaded_ || !drawn_)
    return;
  if (pdf_path_.isEmpty()) {
    timeout_.stop();
    state_ = State::kDone;
    return;
  }
  SavePdf(pdf_path_);
}

void ViewerWidget::SavePdf(const QString& path) {
  state_ = State::kPrinting;
  timeout_.start(timeout_ms_);
  const QPageLayout layout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                           QPageLayout::Point, QMarginsF(0, 0, 0, 0));
  QPointer<ViewerWidget> self(this);
  view_->page()->printToPdf(
      [self, path](const QByteArray& pdf) {
        if (self && self->state_ == State::kPrinting)
          self->PdfSaveCallback(pdf, path);
      },
      layout);
}

void ViewerWidget::PdfSaveCallback(const QByteArray& pdf, const QString& path) {
  timeout_.stop();
  if (pdf.isEmpty()) {
    // The engine gives an empty result when printing failed: no file, rather than an empty one.
    Fail(QStringLiteral("the page could not be printed"));
    return;
  }
  state_ = State::kDone;
  EnsureFoldersExist({path});
  QSaveFile file(path);
  written_ = file.open(QIODevice::WriteOnly) && file.write(pdf) == pdf.size() && file.commit();
  if (!written_)
    emit Message(Messages::kFileWriteError, path);
  emit Saved();
}

void ViewerWidget::Fail(const QString& reason) {
  if (state_ == State::kDone)
    return;
  state_ = State::kDone;
  timeout_.stop();
  if (view_)
    view_->stop();
  emit Message(Messages::kGenericMessage,
               QStringLiteral("The sheet music could not be drawn: ") + reason);
  if (!pdf_path_.isEmpty())
    emit Failed();
}
