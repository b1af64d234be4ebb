// The main window's current file: closing it, the title and the file actions.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>

#include "MainWindow.h"
#include "core/Constants.h"
#include "core/TranscriptionJob.h"
#include "editor/DisplayManager.h"
#include "formats/Viewer.h"
#include "ui_MainWindow.h"

namespace {
constexpr int kThresholdEntries = 89;  // "All" and the 88 keys
constexpr int kDefaultThreshold = 50;
}  // namespace

void MainWindow::CloseFile() {
  if (!current_job_)
    return;
  LogStep(QStringLiteral("Closing the current file"));
  emit ClosePlayback();
  display_manager_->Clear();
  if (viewer_)
    viewer_->close();
  current_job_.reset();
  UpdateWindowTitle();
  EnableDisableFileActions(false);
  ui_->channel_combobox->clear();
  progress_bar_->hide();
  status_label_->clear();
  ui_->note_count_label->clear();
  thresholds_customised_ = false;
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

void MainWindow::on_action_Save_As_triggered() {}
