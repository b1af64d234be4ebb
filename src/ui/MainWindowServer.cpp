// The main window's commands that reach the server: feedback and the update check.
#include "FeedbackDialog.h"
#include "MainWindow.h"
#include "core/JobManager.h"

void MainWindow::on_actionSend_Feedback_triggered() {
  LogStep(QStringLiteral("Feedback"));
  feedback_dialog_ = std::make_unique<FeedbackDialog>(job_manager_->messages_, this);
  FeedbackDialog* dialog = feedback_dialog_.get();
  connect(dialog, &FeedbackDialog::SendFeedback, job_manager_.get(), &JobManager::SendFeedback);
  // Only a send the server has answered closes the dialog; after a failure the text is still
  // there to send again.
  connect(job_manager_.get(), &JobManager::CloseFeedbackDialog, dialog, &QWidget::close);
  dialog->exec();
  feedback_dialog_.reset();
}

void MainWindow::on_actionCheck_for_updates_triggered() {
  LogStep(QStringLiteral("Check for updates"));
  job_manager_->CheckForUpdates(true);
}
