/*
 * Builds the feedback form, swaps its Ok button for Send and keeps both texts within their limits.
 * A click on Send only emits the current contents; the feedback text is cut on each change, so
 * what is sent is already short enough.
 */
#include "FeedbackDialog.h"

#include <QPushButton>
#include <QTextCursor>

#include "ui_FeedbackDialog.h"

FeedbackDialog::FeedbackDialog(const Messages& messages, QWidget* parent)
    : QDialog(parent), messages_(&messages), ui_(std::make_unique<Ui::FeedbackDialog>()) {
  setObjectName(messages.GetLabel(Messages::kSendFeedback));
  ui_->setupUi(this);
  setWindowTitle(messages.GetLabel(Messages::kSendFeedback));
  delete ui_->buttonBox->button(QDialogButtonBox::Ok);
  // The action role neither accepts nor rejects the dialog, so a click on Send does not close it.
  QPushButton* send =
      ui_->buttonBox->addButton(QStringLiteral("Send"), QDialogButtonBox::ActionRole);
  ui_->email_textedit->setMaxLength(max_email_length_);
  connect(send, &QPushButton::clicked, this, [this] {
    emit SendFeedback(ui_->category_combobox->currentIndex(), ui_->email_textedit->text(),
                      ui_->feedback_textedit->toPlainText());
  });
  connect(ui_->buttonBox->button(QDialogButtonBox::Cancel), &QPushButton::clicked, this,
          &QDialog::close);
  connect(ui_->feedback_textedit, &QPlainTextEdit::textChanged, this,
          &FeedbackDialog::EnforceFeedbackLengthLimit);
}

FeedbackDialog::~FeedbackDialog() = default;

void FeedbackDialog::EnforceFeedbackLengthLimit() {
  QString text = ui_->feedback_textedit->toPlainText();
  // With a limit of 1000, a text of 999 characters stays and one of 1000 is cut to 999.
  if (text.size() < max_feedback_length_)
    return;
  int keep = max_feedback_length_ - 1;
  // The last character kept is at index 998; if it is the first half of a pair, 998 characters
  // remain.
  if (text.at(keep - 1).isHighSurrogate())
    --keep;  // never leave half of a pair behind
  text.truncate(keep);
  ui_->feedback_textedit->setPlainText(text);  // re-enters with a short text, which returns
  // setPlainText moves the cursor to the start, which would put the next typed letter in front of
  // the text.
  QTextCursor cursor = ui_->feedback_textedit->textCursor();
  cursor.movePosition(QTextCursor::End);
  ui_->feedback_textedit->setTextCursor(cursor);
}
