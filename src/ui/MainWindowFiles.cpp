// The main window's current file: saving it, the unsaved-changes question, closing it, the
// title and the file actions.
#include <QAction>
#include <QComboBox>
#include <QEventLoop>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <algorithm>

#include "MainWindow.h"
#include "SaveAsDialog.h"
#include "core/Constants.h"
#include "core/JobManager.h"
#include "core/TranscriptionJob.h"
#include "editor/DisplayManager.h"
#include "formats/Viewer.h"
#include "formats/ViewerWidget.h"
#include "ui_MainWindow.h"

namespace {
// The printing viewer gives up after its drawing and then its printing time-out; the close
// waits a little longer than both before it stays open.
constexpr int kPdfWaitMs = 2 * ViewerWidget::kDefaultTimeoutMs + 5000;
}  // namespace

MainWindow::SaveOutcome MainWindow::SaveAs() {
  // The shortcut and the viewer's button come here whatever the action's state.
  if (!ui_->action_Save_As->isEnabled() || !current_job_)
    return SaveOutcome::kNotSaved;
  LogStep(QStringLiteral("Save as"));
  const std::shared_ptr<TranscriptionJob> job = current_job_;
  const QString pdf_before = job->pdf_filename_;
  SaveAsDialog dialog(job_manager_->messages_, job, &job_manager_->preferences_, nullptr);
  if (dialog.exec() != QDialog::Accepted) {
    LogStep(QStringLiteral("Save canceled"));
    return SaveOutcome::kNotSaved;
  }
  JobManager* jm = job_manager_.get();
  bool written = false;
  QString format;
  QString path;
  switch (dialog.format_) {
    case SaveAsDialog::kMusicXml:
      written = jm->SaveSheetMusic(false, job.get());
      format = QStringLiteral("sheet_music");
      path = job->musicxml_filename_;
      break;
    case SaveAsDialog::kDataFile:
      written = jm->SaveIcdt(*job);
      format = QStringLiteral("icdt");
      path = job->icdt_filename_;
      break;
    case SaveAsDialog::kMidi:
      written = jm->SaveMidi(job.get());
      format = QStringLiteral("midi");
      path = job->midi_filename_;
      break;
    case SaveAsDialog::kSpectrogramCsv:
      written = jm->SaveSpectrogramCsv(*job);
      format = QStringLiteral("spectrogram_csv");
      path = job->spectrogram_csv_filename_;
      break;
    case SaveAsDialog::kPdf:
      if (job->mutex_.pending()) {
        // The viewer still prints the first one to the path it was given.
        job->pdf_filename_ = pdf_before;
        LogStep(QStringLiteral("Save refused: a PDF is still being written"));
        Message(Messages::kGenericMessage,
                QStringLiteral("The PDF asked for before is still being written. Please save "
                               "again once it is done."));
        return SaveOutcome::kNotSaved;
      }
      connect(jm, &JobManager::PdfSaved, this, &MainWindow::PdfSaved, Qt::UniqueConnection);
      {
        PdfRequest request{job, job->pdf_filename_, std::make_shared<bool>(false), {}};
        TranscriptionJob* raw = job.get();
        request.edits = connect(
            raw, &TranscriptionJob::NewHasUnsavedChanges, this,
            [raw, edited = request.edited] { *edited = *edited || raw->has_unsaved_changes_; });
        pdf_requests_.push_back(request);
      }
      // Armed before the call: a PDF that fails at once is reported inside it.
      job->mutex_.Arm();
      jm->SavePdf(job);
      return SaveOutcome::kPdfPending;
  }
  if (!written)
    return SaveOutcome::kNotSaved;  // shown by the save call; "*" stays
  LogStep(QStringLiteral("Saved: format=%1, filename=%2").arg(format, path));
  job->current_file_path_ = path;
  job->SetHasUnsavedChanges(false);
  return SaveOutcome::kSaved;
}

void MainWindow::PdfSaved(TranscriptionJob* job, bool written) {
  const auto it = std::find_if(pdf_requests_.begin(), pdf_requests_.end(),
                               [job](const PdfRequest& r) { return r.job.get() == job; });
  if (it == pdf_requests_.end())
    return;  // the pipeline's PDF, or one whose window has gone on
  const PdfRequest request = *it;
  disconnect(request.edits);
  pdf_requests_.erase(it);
  if (!written)
    return;  // shown by the printer; "*" stays
  LogStep(QStringLiteral("Saved: format=pdf, filename=") + request.path);
  job->current_file_path_ = request.path;
  if (!*request.edited)
    job->SetHasUnsavedChanges(false);
}

bool MainWindow::WaitForPdf(TranscriptionJob* job) {
  QEventLoop loop;
  bool written = false;
  const QMetaObject::Connection reported =
      connect(job_manager_.get(), &JobManager::PdfSaved, &loop,
              [&loop, &written, job](TranscriptionJob* saved, bool ok) {
                if (saved != job)
                  return;
                written = ok;
                loop.quit();
              });
  QTimer::singleShot(kPdfWaitMs, &loop, &QEventLoop::quit);
  // A PDF that failed at once has been reported already.
  if (job->mutex_.pending())
    loop.exec();
  disconnect(reported);
  return written;
}

bool MainWindow::CheckForUnsavedChanges() {
  const std::shared_ptr<TranscriptionJob> job = current_job_;
  if (!job || !job->has_unsaved_changes_)
    return true;
  // A locked job is no longer edited here and keeps its flag; only a window close clears it.
  if (job->locked_)
    return true;
  if (asking_to_close_)
    return false;  // a second close while the first one is still saving
  asking_to_close_ = true;
  const Messages& messages = job_manager_->messages_;
  const QMessageBox::StandardButton answer = QMessageBox::question(
      this, messages.GetLabel(Messages::kConfirm), messages.GetMessage(Messages::kUnsavedChanges),
      QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
  bool go_on = false;
  if (answer == QMessageBox::Discard) {
    LogStep(QStringLiteral("Unsaved changes discarded"));
    job->SetHasUnsavedChanges(false);
    go_on = true;
  } else if (answer == QMessageBox::Save) {
    const SaveOutcome outcome = SaveAs();
    go_on = outcome == SaveOutcome::kSaved ||
            (outcome == SaveOutcome::kPdfPending && WaitForPdf(job.get()));
  }
  asking_to_close_ = false;
  return go_on;
}

bool MainWindow::CloseFile() {
  if (!current_job_)
    return true;
  if (!CheckForUnsavedChanges())
    return false;
  LogStep(QStringLiteral("Closing the current file"));
  emit ClosePlayback();
  display_manager_->Clear();
  if (viewer_)
    viewer_->close();
  current_job_.reset();
  BeatSelected();  // no beat now: the beat panel goes, as before any file was open
  UpdateWindowTitle();
  EnableDisableFileActions(false);
  ui_->channel_combobox->clear();
  progress_bar_->hide();
  status_label_->clear();
  ui_->note_count_label->clear();
  thresholds_customised_ = false;
  return true;
}

void MainWindow::JobEdited() {
  UpdateWindowTitle();
  // Counted only once the notes are drawn and no worker writes them any more.
  if (current_job_ && current_job_->NoteEditingAllowed())
    SetNoteCountLabel();
}

void MainWindow::UpdateWindowTitle() {
  const TranscriptionJob* job = current_job_.get();
  if (!job || job->audio_title_.isEmpty()) {
    setWindowTitle(Constants::program_name);
    return;
  }
  setWindowTitle(job->audio_title_ + (job->has_unsaved_changes_ ? QStringLiteral("*") : QString()));
}

void MainWindow::EnableDisableFileActions(bool on) {
  ui_->action_Sheet_Music->setEnabled(on);
  ui_->action_Save_As->setEnabled(on);
  ui_->action_Close_file->setVisible(on);
  ui_->action_Close_file->setEnabled(on);
  ui_->note_threshold_combobox->setEnabled(on);
  ui_->note_threshold_slider->setEnabled(on);
  ui_->candidates_slider->setEnabled(on);
  ui_->reset_notes_button->setEnabled(on);
  ui_->contribute_button->setEnabled(on);
  if (on)
    return;
  ui_->note_threshold_combobox->setCurrentIndex(0);
  ui_->note_threshold_slider->setValue(ui_->note_threshold_slider->maximum() / 2);
  note_thresholds_.assign(kThresholdEntries, kDefaultThreshold);
}

void MainWindow::on_action_Save_As_triggered() {
  SaveAs();
}
