#pragma once

#include <QDialog>
#include <QString>
#include <memory>

#include "core/Messages.h"

namespace Ui {
class FeedbackDialog;
}

// Collects a category, a feedback text and an optional e-mail address. Send hands them on
// through SendFeedback and leaves the dialog open (whoever sends closes it once the server has
// answered); Cancel closes it.
class FeedbackDialog : public QDialog {
  Q_OBJECT
 public:
  FeedbackDialog(const Messages& messages, QWidget* parent = nullptr);
  ~FeedbackDialog() override;

 signals:
  void SendFeedback(int category, QString email, QString feedback);

 public slots:
  // Cuts the feedback text back to max_feedback_length_ - 1 characters and puts the cursor at
  // its end; a surrogate pair at the cut is dropped whole.
  void EnforceFeedbackLengthLimit();

 private:
  const Messages* messages_;
  int max_feedback_length_ = 1000;
  int max_email_length_ = 75;
  std::unique_ptr<Ui::FeedbackDialog> ui_;
};
