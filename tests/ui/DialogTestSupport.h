#pragma once

#include <gtest/gtest.h>

#include <QDialog>
#include <QFile>
#include <QSignalSpy>
#include <QString>
#include <QWidget>
#include <functional>

#include "ModalAnswer.h"
#include "core/Messages.h"

namespace ui_test {

// The dialog's child of that object name and class; fails the test when there is none.
template <typename T>
T* Child(QWidget* parent, const char* name) {
  T* child = parent->findChild<T*>(QLatin1String(name));
  EXPECT_NE(child, nullptr) << name;
  return child;
}

// Creates an empty file and returns its path.
inline QString Touch(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
  return path;
}

// Accepts the dialog twice and answers the overwrite question first with No, which keeps the
// dialog open, then with Yes, which accepts it. `before_yes` checks what No left.
inline void ExpectOverwriteAskedNoThenYes(QDialog* dialog, const Messages& messages,
                                          const std::function<void()>& before_yes = {}) {
  QSignalSpy accepted(dialog, &QDialog::accepted);
  auto answer = editor_test::AnswerNextModal(QStringLiteral("No"));
  dialog->accept();
  EXPECT_TRUE(answer->answered);
  EXPECT_EQ(answer->title, "Confirm");
  EXPECT_EQ(answer->text, messages.GetMessage(Messages::kConfirmOverwrite));
  EXPECT_EQ(accepted.size(), 0);
  if (before_yes)
    before_yes();
  answer = editor_test::AnswerNextModal(QStringLiteral("Yes"));
  dialog->accept();
  EXPECT_TRUE(answer->answered);
  EXPECT_EQ(accepted.size(), 1);
}

}  // namespace ui_test
