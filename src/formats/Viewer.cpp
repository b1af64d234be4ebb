/*
 * Wraps a viewer widget in a dialog and passes its messages and drawing signal on to the owner.
 * The constructor wires everything up before it starts the page load; saving and closing are only
 * announced through signals, for the receiver to act on.
 */
#include "Viewer.h"

#include <QCloseEvent>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPrintDialog>

#include "ViewerWidget.h"
#include "ui_Viewer.h"

// The button icons live in a static library: without this reference the linker drops them.
static void InitViewerImages() {
  Q_INIT_RESOURCE(images);
}

Viewer::Viewer(QWidget* parent, const Messages& messages, const QString& xml_path,
               const QString& folder, bool busy)
    : QDialog(parent), ui_(new Ui_Viewer) {
  InitViewerImages();
  // Also connects the on_..._clicked slots by name, so renaming a slot or its button silently
  // breaks the link.
  ui_->setupUi(this);
  // Printing from the window is not offered: the button stays hidden and disabled.
  ui_->print_button->hide();
  ui_->print_button->setEnabled(false);
  setWindowTitle(messages.GetLabel(Messages::kViewer));
  widget_ = new ViewerWidget(folder, true, QString());
  connect(widget_, &ViewerWidget::Message, this, &Viewer::Message);
  connect(widget_, &ViewerWidget::Rendered, this, &Viewer::Rendered);
  widget_->xml_path_ = xml_path;
  ui_->verticalLayout->addWidget(widget_);
  if (busy)
    ui_->save_button->setEnabled(false);
  resize(1024, 750);
  // Comes after the connections because LoadPage can fail at once and emit Message before it
  // returns.
  widget_->LoadPage();
}

Viewer::~Viewer() {
  delete ui_;
}

void Viewer::on_save_button_clicked() {
  emit Save();
}

void Viewer::on_print_button_clicked() {
  QPrintDialog dialog(&printer_, this);
  if (dialog.exec() != QDialog::Accepted)
    return;
  printer_.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(0, 0, 0, 0), QPageLayout::Point,
                                     QMarginsF(0, 0, 0, 0)));
}

void Viewer::closeEvent(QCloseEvent* event) {
  emit Closing(this);
  // Deletion waits for the event loop, so the base class call below still has a live object.
  deleteLater();
  QDialog::closeEvent(event);
}
