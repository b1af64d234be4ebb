#pragma once

#include <QString>

class Messages;
class QWidget;

namespace dialogs {

// Asks whether an existing file may be replaced (Yes and No, neither the default). True for Yes;
// No, Escape and closing the box answer false.
bool ConfirmOverwrite(QWidget* parent, const Messages& messages);

// The path made absolute against the working folder; an empty path stays empty.
QString AbsolutePath(const QString& path);

}  // namespace dialogs
