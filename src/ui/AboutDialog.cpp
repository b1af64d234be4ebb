/*
 * Fills the form with the program's name and version and drops its Cancel button.
 */
#include "AboutDialog.h"

#include <QLayout>
#include <QPushButton>

#include "core/Constants.h"
#include "ui_AboutDialog.h"

AboutDialog::AboutDialog(const Messages& messages, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::AboutDialog>()) {
  ui_->setupUi(this);
  delete ui_->button_box->button(QDialogButtonBox::Cancel);  // the box forgets a deleted button
  ui_->about_label->setText(Constants::program_name + QLatin1Char(' ') +
                            Constants::sw_version.ToString());
  setWindowTitle(messages.GetLabel(Messages::kAbout));
  adjustSize();
  // The layout now holds the dialog at its size hint, so the label's text must be set before
  // adjustSize to count.
  layout()->setSizeConstraint(QLayout::SetFixedSize);
}

AboutDialog::~AboutDialog() = default;
