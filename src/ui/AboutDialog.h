#pragma once

#include <QDialog>
#include <memory>

#include "core/Messages.h"

namespace Ui {
class AboutDialog;
}

// Shows the program's name and version; Ok closes it, and it cannot be resized.
class AboutDialog : public QDialog {
  Q_OBJECT
 public:
  AboutDialog(const Messages& messages, QWidget* parent = nullptr);
  ~AboutDialog() override;

 private:
  std::unique_ptr<Ui::AboutDialog> ui_;
};
