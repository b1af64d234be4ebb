/*
 * Small helpers for the dialogs: one modal question before a file is replaced and one path
 * conversion.
 */
#include "DialogSupport.h"

#include <QFileInfo>
#include <QMessageBox>

#include "core/Messages.h"

namespace dialogs {

bool ConfirmOverwrite(QWidget* parent, const Messages& messages) {
  return QMessageBox::question(parent, messages.GetLabel(Messages::kConfirm),
                               messages.GetMessage(Messages::kConfirmOverwrite),
                               QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::NoButton) == QMessageBox::Yes;
}

QString AbsolutePath(const QString& path) {
  // The file need not exist: with /tmp as working folder, "a.wav" gives "/tmp/a.wav".
  return path.isEmpty() ? path : QFileInfo(path).absoluteFilePath();
}

}  // namespace dialogs
