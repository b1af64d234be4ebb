// The main window's playback row: the play, pause and stop buttons, the loop, the region to
// play, the speed and the two volumes, and single keys sounded from the editor.
#include <QCheckBox>
#include <QComboBox>
#include <QSlider>
#include <algorithm>

#include "MainWindow.h"
#include "SliderValues.h"
#include "core/JobManager.h"
#include "core/PlaybackManager.h"
#include "core/RunLog.h"
#include "core/TranscriptionJob.h"
#include "editor/DisplayManager.h"
#include "ui_MainWindow.h"

using slider_values::OfMaximum;
using slider_values::SliderFraction;

// Every way to start playback ends here: the three play buttons, the shortcut and a newly selected
// region. The play_audio_ and play_notes_ flags are not set here, so callers that leave them alone
// play whatever the last button chose.
void MainWindow::PlayAudio() {
  TranscriptionJob* job = current_job_.get();
  if (!job || job->cancelled_ || !job->spectrogram_loaded_)
    return;
  LogStep(QStringLiteral("Play audio"));
  const int region = ui_->playback_region_combobox->currentData().toInt();
  double start = 0.0;
  double stop = 0.0;
  // The visible span is the default and is cut to lie between 0 and the job's end. With a
  // stop_time_ of 5, a view from -2 to 8 plays 0 to 5. Start-to-end replaces both ends, while
  // here-to-end keeps the visible start: a view from 3 to 4 then plays 3 to 5.
  display_manager_->DisplayedTimeRange(&start, &stop);
  start = std::max(start, 0.0);
  stop = std::min(stop, job->stop_time_);
  if (region == Messages::kStartToEnd) {
    start = job->start_time_;
    stop = job->stop_time_;
  } else if (region == Messages::kHereToEnd) {
    stop = job->stop_time_;
  }
  // A visible span past the job's end leaves nothing to play.
  if (!(start < stop))
    return;
  LogStep(QStringLiteral("Playing section: start=%1, stop_time=%2, loop=%3, audio=%4, notes=%5")
              .arg(QString::number(start, 'g', 6), QString::number(stop, 'g', 6),
                   RunLog::Flag(playback_manager_->loop_),
                   RunLog::Flag(playback_manager_->play_audio_),
                   RunLog::Flag(playback_manager_->play_notes_)));
  emit Play(start, stop);
}

void MainWindow::on_play_audio_button_clicked() {
  // The flags are set before the call, because PlayAudio logs them and emits Play at once. They
  // stay set afterwards for the shortcut.
  playback_manager_->play_audio_ = true;
  playback_manager_->play_notes_ = false;
  PlayAudio();
}

void MainWindow::on_play_notes_button_clicked() {
  playback_manager_->play_audio_ = false;
  playback_manager_->play_notes_ = true;
  PlayAudio();
}

void MainWindow::on_play_notes_and_audio_button_clicked() {
  playback_manager_->play_audio_ = true;
  playback_manager_->play_notes_ = true;
  PlayAudio();
}

void MainWindow::on_pause_button_clicked() {
  LogStep(QStringLiteral("Pause button"));
  // One signal serves both pausing and resuming, so the window keeps no paused state of its own.
  emit TogglePause();
}

void MainWindow::on_stop_button_clicked() {
  LogStep(QStringLiteral("Stop button"));
  emit Stop();
}

void MainWindow::PlayStop() {
  LogStep(QStringLiteral("Play/Stop shortcut"));
  // While paused the space bar starts the region anew rather than resuming.
  if (playback_manager_->state_ == PlaybackManager::kPlaying)
    emit Stop();
  else
    PlayAudio();
}

void MainWindow::ToggleLoop() {
  // The checkbox is switched rather than loop_ itself; its toggled handler then sets loop_, so the
  // two cannot drift apart.
  ui_->loop_checkbox->toggle();
}

void MainWindow::on_loop_checkbox_toggled(bool checked) {
  playback_manager_->loop_ = checked;
}

void MainWindow::SelectedRegion() {
  // The entry is changed first because PlayAudio reads the region from the combobox. If playback
  // is running it starts again with the new span; otherwise only the choice changes.
  ui_->playback_region_combobox->setCurrentIndex(0);
  if (playback_manager_->state_ == PlaybackManager::kPlaying)
    PlayAudio();
}

void MainWindow::on_playback_region_combobox_currentIndexChanged(int index) {
  // The stored value is the position in the list, not the region code that PlayAudio takes from
  // the entry's data. Reordering the entries would change what a stored preference selects.
  job_manager_->preferences_.playback_type = index;
}

void MainWindow::on_playback_speed_slider_valueChanged(int value) {
  const double f = SliderFraction(ui_->playback_speed_slider, value);
  // Maps the fraction to a rate between a quarter and full speed: 0 gives 0.25, 0.5 gives 0.625
  // and 1 gives 1.0. The rate therefore never reaches zero at the low end.
  playback_manager_->playback_rate_ = (1.0 - f) * 0.25 + f;
}

void MainWindow::on_playback_speed_slider_sliderPressed() {
  const QSlider* slider = ui_->playback_speed_slider;
  // Logged on press and release only, since valueChanged can fire for many steps of one drag.
  LogStep(QStringLiteral("Playback slider pressed: rate=") +
          QString::number(OfMaximum(slider, slider->value()), 'g', 6));
}

void MainWindow::on_playback_speed_slider_sliderReleased() {
  const QSlider* slider = ui_->playback_speed_slider;
  LogStep(QStringLiteral("Playback slider released: rate=") +
          QString::number(OfMaximum(slider, slider->value()), 'g', 6));
}

void MainWindow::on_volumeSlider_valueChanged(int value) {
  playback_manager_->volume_ = SliderFraction(ui_->volumeSlider, value);
  // The preference keeps the raw slider position, while the playback manager gets the fraction
  // worked out from it.
  job_manager_->preferences_.volume = value;
}

void MainWindow::on_volumeSlider_sliderReleased() {
  LogStep(QStringLiteral("Music Volume: value=") + QString::number(ui_->volumeSlider->value()));
}

void MainWindow::on_note_volume_slider_valueChanged(int value) {
  playback_manager_->note_volume_ = OfMaximum(ui_->note_volume_slider, value);
  job_manager_->preferences_.note_volume = value;
}

void MainWindow::on_note_volume_slider_sliderReleased() {
  LogStep(QStringLiteral("Note Volume: value=") +
          QString::number(ui_->note_volume_slider->value()));
}

// Calls both handlers directly, because a slider that is set to the value it already has emits no
// valueChanged and its volume would not reach the playback manager.
void MainWindow::ApplyVolumes() {
  on_volumeSlider_valueChanged(ui_->volumeSlider->value());
  on_note_volume_slider_valueChanged(ui_->note_volume_slider->value());
}

void MainWindow::PlayNote(int key) {
  LogStep(QStringLiteral("Play note: key=") + QString::number(key));
  playback_manager_->PlayNote(key);
}
