#pragma once

#include <QString>
#include <QWidget>
#include <memory>

// Answers the next modal message box or dialog: call before the code that opens it, then run
// that code (its exec() spins the event loop in which the answer is given).
namespace editor_test {

struct ModalAnswer {
  bool answered = false;  // a modal widget came and its button was pressed
  QString title;          // its window title
  QString text;           // a message box's text (empty for other dialogs)
  QString informative_text;
  QString class_name;  // e.g. "QMessageBox", or the dialog's own class
};

// Once QApplication::activeModalWidget() is there (checked every 10 ms, up to timeout_ms),
// presses its button whose text, without "&" mnemonics, is `button` (any QAbstractButton child:
// message-box buttons, dialog-button-box buttons, the form's own push buttons). A modal widget
// without such a button is rejected (closed), so that a test never hangs on it; `answered`
// then stays false. The result is filled in when the answer is given.
std::shared_ptr<ModalAnswer> AnswerNextModal(const QString& button, int timeout_ms = 10000);

// Presses the modal widget's button named `button` (as above) and returns true, or, when it has
// none such (or `button` is empty), rejects or closes it and returns false.
bool PressOrDismiss(QWidget* modal, const QString& button);

}  // namespace editor_test
