/*
 * Answers modal dialogs from a polling timer, because the code that opens one blocks in its own
 * event loop. AnswerNextModal hands the caller a shared result at once; a later tick fills it
 * through Answer, which leaves the pressing to PressOrDismiss.
 */
#include "ModalAnswer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>

namespace editor_test {

namespace {

QString Plain(QString text) {
  return text.remove(QLatin1Char('&'));
}

void Answer(QWidget* modal, const QString& button, ModalAnswer* answer) {
  answer->title = modal->windowTitle();
  answer->class_name = QString::fromLatin1(modal->metaObject()->className());
  if (auto* box = qobject_cast<QMessageBox*>(modal)) {
    answer->text = box->text();
    answer->informative_text = box->informativeText();
  }
  // Comes last because the click may close or destroy the dialog whose title and text are read
  // above.
  answer->answered = PressOrDismiss(modal, button);
}

}  // namespace

bool PressOrDismiss(QWidget* modal, const QString& button) {
  for (QAbstractButton* b : modal->findChildren<QAbstractButton*>()) {
    if (!button.isEmpty() && Plain(b->text()) == button && b->isVisible() && b->isEnabled()) {
      b->click();
      // Leaves the loop at once, since the click may have deleted the remaining buttons.
      return true;
    }
  }
  if (auto* dialog = qobject_cast<QDialog*>(modal))
    dialog->reject();
  else
    modal->close();
  return false;
}

std::shared_ptr<ModalAnswer> AnswerNextModal(const QString& button, int timeout_ms) {
  auto answer = std::make_shared<ModalAnswer>();
  auto* timer = new QTimer(qApp);
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();
  timer->setInterval(10);
  // The lambda shares ownership of the result, so a late tick stays valid even if the caller has
  // dropped its pointer.
  QObject::connect(timer, &QTimer::timeout, [timer, clock, answer, button, timeout_ms] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr) {
      if (clock->elapsed() > timeout_ms)
        timer->deleteLater();
      return;
    }
    // Stopped before answering: a click that opens another dialog runs a nested event loop, where
    // further ticks would answer that one too.
    timer->stop();
    timer->deleteLater();
    Answer(modal, button, answer.get());
  });
  timer->start();
  return answer;
}

}  // namespace editor_test
