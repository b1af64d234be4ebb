// The side panel's display controls, the note thresholds and candidates, the read-outs under the
// mouse, the contribute button and the help texts.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTabWidget>
#include <cmath>
#include <utility>

#include "MainWindow.h"
#include "OpenDialog.h"
#include "SliderValues.h"
#include "core/JobManager.h"
#include "core/Keyboard.h"
#include "core/RunLog.h"
#include "core/TranscriptionJob.h"
#include "editor/DisplayManager.h"
#include "ui_MainWindow.h"

using slider_values::OfMaximum;

// Call this once, after display_manager_ exists: the connections are not unique, so a second call
// would make each handler run twice per signal.
void MainWindow::ConnectSidePanel() {
  DisplayManager* dm = display_manager_.get();
  connect(dm, &DisplayManager::DisplayCoords, this, &MainWindow::DisplayCoords);
  connect(dm, &DisplayManager::KeyboardRightClick, this, &MainWindow::KeyboardRightClick);
  connect(dm, &DisplayManager::BeatSelected, this, &MainWindow::BeatSelected);
}

// Shared by the show/hide controls, so that the view and the stored preference change together. A
// null log_text skips the log line; otherwise the text is a prefix that the flag is appended to.
// The member pointer picks which preference receives the value.
void MainWindow::ShowAndStore(const char* log_text, display::SceneItems item, bool checked,
                              bool Preferences::*preference) {
  if (log_text)
    LogStep(QLatin1String(log_text) + RunLog::Flag(checked));
  display_manager_->SetVisible(item, checked);
  job_manager_->preferences_.*preference = checked;
}

void MainWindow::on_spectrogram_groupbox_toggled(bool checked) {
  ShowAndStore(nullptr, display::kSpectrogram, checked, &Preferences::show_spectrogram);
}

void MainWindow::on_note_lines_checkbox_toggled(bool checked) {
  ShowAndStore("Show note lines: value=", display::kNoteLines, checked,
               &Preferences::show_note_lines);
}

void MainWindow::on_measure_lines_checkbox_toggled(bool checked) {
  ShowAndStore(nullptr, display::kBeats, checked, &Preferences::show_measure_lines);
}

void MainWindow::on_show_notes_checkbox_toggled(bool checked) {
  ShowAndStore("Show notes: value=", display::kNotes, checked, &Preferences::show_notes);
}

void MainWindow::on_suggested_notes_groupbox_toggled(bool checked) {
  ShowAndStore(nullptr, display::kCandidateNotes, checked, &Preferences::show_candidates);
}

void MainWindow::on_mouse_harmonic_lines_checkbox_toggled(bool checked) {
  ShowAndStore(nullptr, display::kHarmonicLines, checked, &Preferences::mouse_harmonic_lines);
}

void MainWindow::on_timeline_checkbox_toggled(bool checked) {
  ShowAndStore("Show timeline: value=", display::kTimeline, checked, &Preferences::show_timeline);
}

void MainWindow::on_keyboard_checkbox_toggled(bool checked) {
  ShowAndStore("Show keyboard: value=", display::kKeyboard, checked, &Preferences::show_keyboard);
}

void MainWindow::on_time_vertical_checkbox_toggled(bool checked) {
  LogStep(QStringLiteral("Time vertical: value=") + RunLog::Flag(checked));
  // Both positions are read before anything changes, since the first setValue below would
  // overwrite one of them. Positions of 30 horizontal and 70 vertical become 70 and 30.
  const int h = ui_->horizontal_zoom_slider->value();
  const int v = ui_->vertical_zoom_slider->value();
  // The direction is switched before the sliders move, because their valueChanged handlers apply
  // the zoom at once and must act on the new layout.
  display_manager_->SetTimeVertical(checked);
  // Each zoom stays with its axis.
  ui_->horizontal_zoom_slider->setValue(v);
  ui_->vertical_zoom_slider->setValue(h);
  // Done after both zooms have been applied, so the side views are scrolled to the final layout.
  display_manager_->ScrollSideViews();
  job_manager_->preferences_.time_vertical = checked;
}

void MainWindow::on_action_Settings_panel_triggered(bool checked) {
  LogStep(QStringLiteral("Show settings: value=") + RunLog::Flag(checked));
  ui_->side_panel->setVisible(checked);
}

void MainWindow::on_spectrogram_opacity_slider_valueChanged(int value) {
  display_manager_->SetOpacity(display::kSpectrogram,
                               OfMaximum(ui_->spectrogram_opacity_slider, value));
  // The raw slider position is stored, not the opacity worked out from it.
  job_manager_->preferences_.spectrogram_opacity = value;
}

void MainWindow::on_horizontal_zoom_slider_valueChanged(int value) {
  LogStep(QStringLiteral("Horizontal zoom: value=") + QString::number(value));
  display_manager_->SetHorizontalZoom(OfMaximum(ui_->horizontal_zoom_slider, value));
}

void MainWindow::on_vertical_zoom_slider_valueChanged(int value) {
  LogStep(QStringLiteral("Vertical zoom: value=") + QString::number(value));
  display_manager_->SetVerticalZoom(OfMaximum(ui_->vertical_zoom_slider, value));
}

// Returns null without a job or for an index outside the list, including the -1 of an empty
// combobox, so callers can pass currentIndex() unchecked.
const Spectrogram* MainWindow::ChannelSpectrogram(int index) const {
  const TranscriptionJob* job = current_job_.get();
  if (!job || index < 0 || index >= static_cast<int>(job->spectrograms_.size()))
    return nullptr;
  return job->spectrograms_[index];
}

// Null when no entry is selected or the index has no matching map. The pointer leads into the
// display manager's list, so use it at once rather than keep it.
const ColorMap* MainWindow::CurrentColorMap() const {
  const std::vector<ColorMap>& maps = display_manager_->GetColorMaps();
  const int index = ui_->color_map_comboBox->currentIndex();
  return index >= 0 && index < static_cast<int>(maps.size()) ? &maps[index] : nullptr;
}

void MainWindow::on_color_map_comboBox_currentIndexChanged(int index) {
  LogStep(QStringLiteral("Select color map: idx=") + QString::number(index));
  const Spectrogram* spectrogram = ChannelSpectrogram(ui_->channel_combobox->currentIndex());
  const ColorMap* map = CurrentColorMap();
  // Without a spectrogram or a map nothing is drawn, and the choice is not stored in the
  // preferences either.
  if (!spectrogram || !map)
    return;
  // A finer display spectrogram stays on screen in the new colours.
  if (current_job_->display_spectrogram_)
    spectrogram = current_job_->display_spectrogram_.get();
  display_manager_->ShowSpectrogram(*spectrogram, *map);
  job_manager_->preferences_.color_map_idx = index;
}

// CloseFile drops the job before it clears this combobox, so the index change caused by clearing
// ends at the first check.
void MainWindow::on_channel_combobox_currentIndexChanged(int index) {
  if (!current_job_)
    return;
  LogStep(QStringLiteral("Select channel: idx=") + QString::number(index));
  const Spectrogram* spectrogram = ChannelSpectrogram(index);
  const ColorMap* map = CurrentColorMap();
  if (spectrogram && map)
    display_manager_->ShowSpectrogram(*spectrogram, *map);
}

void MainWindow::on_candidates_slider_valueChanged(int value) {
  // The display manager returns the threshold it shows; the status line reports that figure, while
  // the preference keeps the slider position.
  const double shown =
      display_manager_->SetCandidateThreshold(OfMaximum(ui_->candidates_slider, value));
  job_manager_->preferences_.candidates_threshold = value;
  status_label_->setText(QStringLiteral("Threshold=") + QString::number(shown, 'g', 6));
}

// Tab 1 is for measures and tab 0 for notes; another index changes nothing. Entering the measures
// tab also refreshes the beat panel through BeatSelected. Going back to notes makes the beat lines
// follow their checkbox again.
void MainWindow::on_editor_tabs_currentChanged(int index) {
  if (index == 1) {
    display_manager_->SetMode(display::kMeasureMode);
    BeatSelected();
  } else if (index == 0) {
    display_manager_->SetMode(display::kNoteMode);
    display_manager_->SetVisible(display::kBeats, ui_->measure_lines_checkbox->isChecked());
  }
}

void MainWindow::ToggleHarmonicLines() {
  ui_->mouse_harmonic_lines_checkbox->toggle();
}

// Only the tab is switched; its currentChanged handler sets the editor mode, so tab and mode stay
// in step. The same holds for SetModeMeasures.
void MainWindow::SetModeNotes() {
  ui_->editor_tabs->setCurrentIndex(0);
}

void MainWindow::SetModeMeasures() {
  ui_->editor_tabs->setCurrentIndex(1);
}

// Needs an open job: current_job_ is used without a check, so each caller must test it first.
void MainWindow::SetNoteCountLabel() {
  ui_->note_count_label->setText(QStringLiteral("x%1").arg(current_job_->notes_.size()));
}

// Applies the level to the notes: those scoring below it are removed, and candidates that reach it
// are added. Entry 0 of the combobox covers every key, any other entry a single key. The new level
// is then remembered, the count refreshed and the job marked as unsaved.
void MainWindow::on_note_threshold_slider_valueChanged(int value) {
  ui_->note_threshold_label->setText(QStringLiteral("Level=%1").arg(value));
  TranscriptionJob* job = current_job_.get();
  // CloseFile resets the slider after it has dropped the job, so that change only updates the
  // label and touches no notes.
  if (!job || !job->NoteEditingAllowed())
    return;
  const int entry = ui_->note_threshold_combobox->currentIndex();
  if (entry < 0 || entry >= static_cast<int>(note_thresholds_.size()))
    return;
  // Entry 0 stands for all keys, so key numbers are shifted by one: entry 40 lets only key 39
  // through.
  const auto passes = [entry](int key) { return entry == 0 || key == entry - 1; };
  // A higher slider means a lower bar and more notes. If OfMaximum gives 0.75 the level is 0.25: a
  // note scoring 0.2 goes, while a candidate scoring exactly 0.25 is added.
  const double level = 1.0 - OfMaximum(ui_->note_threshold_slider, value);

  // Collected first: removing erases map entries.
  std::vector<InteractiveNote*> below;
  // Pointers are enough here, since erasing one map entry leaves the addresses of the others
  // valid.
  for (auto& place_note : job->notes_) {
    InteractiveNote& note = place_note.second;
    if (note.score_ < level && passes(note.key_))
      below.push_back(&note);
  }
  for (InteractiveNote* note : below)
    display_manager_->RemoveNote(note);
  for (const InteractiveNote& candidate : job->candidates_) {
    if (candidate.score_ < level || !passes(candidate.key_))
      continue;
    // Notes are keyed by start and key, so a candidate that is already a note is not added twice.
    if (job->notes_.count(std::make_pair(candidate.start_, candidate.key_)) == 0)
      display_manager_->AddNote(candidate.key_, candidate.start_, candidate.score_);
  }

  // A change for all keys overwrites every stored level; a change for one key touches only its own
  // entry.
  if (entry == 0)
    note_thresholds_.assign(note_thresholds_.size(), value);
  else
    note_thresholds_[entry] = value;
  SetNoteCountLabel();
  job->SetHasUnsavedChanges(true);
}

// Shows the level remembered for the chosen entry without changing any note. Suppose the slider is
// at 50 and a key's entry holds 40: the slider moves to 40 and the levels count as customised.
// Choosing entry 0 later then brings up the warning that all notes will change.
void MainWindow::on_note_threshold_combobox_currentIndexChanged(int index) {
  if (index < 0 || index >= static_cast<int>(note_thresholds_.size()))
    return;
  const int stored = note_thresholds_[index];
  if (ui_->note_threshold_slider->value() != stored) {
    // The entry's own value is shown, not applied again.
    const QSignalBlocker blocker(ui_->note_threshold_slider);
    ui_->note_threshold_slider->setValue(stored);
    if (index != 0) {
      thresholds_customised_ = true;
      return;
    }
  } else if (index != 0) {
    // Only entry 0 gets past this point, whether or not the slider had to move, so the warning
    // below never appears for a single key.
    return;
  }
  if (thresholds_customised_)
    status_label_->setText(job_manager_->messages_.GetMessage(Messages::kChangeAllNotesWarning));
}

void MainWindow::on_reset_notes_button_clicked() {
  // All keys must be selected first, because the slider handler applies the level to whichever
  // entry is current.
  ui_->note_threshold_combobox->setCurrentIndex(0);
  QSlider* slider = ui_->note_threshold_slider;
  // The threshold is applied at least once, to every key.
  if (slider->value() == kDefaultThreshold)
    slider->setValue(kDefaultThreshold - 1);
  // Setting a slider to its present value emits nothing, hence the step to one below the default
  // above. That makes this call a real change which runs the handler.
  slider->setValue(kDefaultThreshold);
  // Selecting entry 0 may have put the change-all warning in the status line; after a reset it no
  // longer applies.
  status_label_->clear();
}

// The combobox is disabled while no file is open, and right clicks are then ignored. Entry 0 means
// all keys, so key 39 selects entry 40.
void MainWindow::KeyboardRightClick(int key_idx) {
  if (ui_->note_threshold_combobox->isEnabled())
    ui_->note_threshold_combobox->setCurrentIndex(key_idx + 1);
}

// With time_only there is no pitch to show, so the note name and frequency are cleared; with
// frequency_only the time is cleared instead. The amplitude needs both coordinates, a finished job
// and channel spectrograms.
void MainWindow::DisplayCoords(double frequency, double time_value, double amplitude,
                               int closest_key_idx, bool time_only, bool frequency_only) {
  if (time_only) {
    ui_->note_name_label->clear();
    ui_->frequency_label->clear();
  } else {
    // A position off the keyboard has no name to look up, and the label is left as it is.
    if (closest_key_idx >= 0 && closest_key_idx < Keyboard::kKeyCount)
      ui_->note_name_label->setText(Keyboard::key_names_[closest_key_idx]);
    if (frequency > 0.0) {
      // Rounds to tenths of a hertz: 440.06 becomes 4401.1 before truncation, then 4401 and
      // finally 440.1. Printing six significant digits hides the small binary remainder of
      // multiplying by 0.1.
      const double tenths = std::trunc(frequency * 10.0 + 0.5) * 0.1;
      ui_->frequency_label->setText(QStringLiteral("%1 Hz").arg(tenths, 4, 'g', 6));
    }
  }
  if (frequency_only)
    ui_->time_label->clear();
  else
    ui_->time_label->setText(QString::number(time_value, 'f', 3) + QStringLiteral(" s"));
  const TranscriptionJob* job = current_job_.get();
  // Until the job has finished, mouse movement leaves the status line alone.
  if (!job || !job->finished_)
    return;
  if (!time_only && !frequency_only && !job->channel_spectrograms_.empty())
    status_label_->setText(
        QStringLiteral("Amplitude = %1").arg(static_cast<qint64>(std::trunc(amplitude + 0.5))));
  else
    status_label_->clear();
}

void MainWindow::on_contribute_button_clicked() {
  if (!current_job_)
    return;
  const Messages& messages = job_manager_->messages_;
  const QMessageBox::StandardButton answer =
      QMessageBox::question(this, messages.GetLabel(Messages::kCommunityContribution),
                            messages.GetMessage(Messages::kContributePrompt),
                            QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
  // Any answer but Yes ends here with nothing emitted. The signal carries the shared pointer
  // rather than a raw one.
  if (answer == QMessageBox::Yes)
    emit ContributeJobUpload(current_job_);
}

void MainWindow::on_action_Sheet_Music_triggered() {
  LogStep(QStringLiteral("Sheet music button"));
  TranscriptionJob* job = current_job_.get();
  if (!job)
    return;
  // A job with its own sheet music path uses that file; only an empty path leads on to the
  // temporary copy.
  if (!job->musicxml_filename_.isEmpty()) {
    job_manager_->SaveSheetMusic(true, job);
    return;
  }
  // A job read from a data file has no sheet music of its own: a copy in the run's temporary
  // folder saves nothing that the user chose, so the job stays unsaved.
  const QString copy = SheetMusicFilename(job_manager_->temp_dir_.path(), job->input_filename_);
  // The copy is opened only if writing it succeeded.
  if (job_manager_->SaveSheetMusic(false, job, copy))
    OpenSheetMusic(job, copy);
}

void MainWindow::on_actionKeyboard_shortcuts_triggered() {
  Message(Messages::kKeyboardShortcuts, QString());
}

void MainWindow::on_actionNew_in_this_version_triggered() {
  Message(Messages::kNewInVersion, QString());
}
