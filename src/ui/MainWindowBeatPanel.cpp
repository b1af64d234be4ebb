// The beat panel of measure mode: the selected beat's measure, time signature, key and tempo,
// and the measure operations that start at it.
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <algorithm>
#include <cmath>

#include "MainWindow.h"
#include "core/Beat.h"
#include "core/TranscriptionJob.h"
#include "editor/DisplayManager.h"
#include "ui_MainWindow.h"

namespace {

// The index of the first entry equal to value; -1 when there is none.
int IndexOf(const std::vector<int>& list, int value) {
  const auto found = std::find(list.begin(), list.end(), value);
  return found == list.end() ? -1 : static_cast<int>(found - list.begin());
}

}  // namespace

// A null result covers three cases: no job, beats not loaded yet, or nothing selected in the
// editor. The order of the tests matters, because current_job_ may be empty.
Beat* MainWindow::SelectedBeat() const {
  if (!current_job_ || !current_job_->beats_loaded_)
    return nullptr;
  return display_manager_->plots_manager_.selected_beat_;
}

Beat* MainWindow::EditableBeat() const {
  Beat* beat = SelectedBeat();
  // Until the job may be edited the panel only shows the values.
  return beat && current_job_->NoteEditingAllowed() ? beat : nullptr;
}

// Reads current_job_ without a test, so callers first obtain a non-null beat, which proves that
// there is a job.
int MainWindow::MeasureCount() const {
  return static_cast<int>(current_job_->beats_analyzer_.measures_.size());
}

void MainWindow::BeatSelected() {
  Beat* beat = SelectedBeat();
  if (!beat) {
    ui_->beat_groupbox->hide();
    return;
  }
  const BeatsAnalyzer& analyzer = current_job_->beats_analyzer_;
  const std::pair<int, int> time_signature = analyzer.TimeSignature(*beat);
  // A key that is not in the table gives -1, which is raised to entry 0 (0 fifths). A key of -3,
  // for example, is found at index 10.
  const int key = std::max(IndexOf(key_fifths_, analyzer.KeySignature(*beat)), 0);
  {
    // Filling the controls would otherwise emit their change signals, and the handlers below would
    // write the shown values back into the beat and analyse the beats again. The blockers last
    // until the end of this block.
    const QSignalBlocker top(ui_->beat_time_top_spinbox);
    const QSignalBlocker bottom(ui_->beat_time_bottom_combobox);
    const QSignalBlocker tempo(ui_->beat_tempo_spinbox);
    const QSignalBlocker key_box(ui_->beat_key_combobox);
    ui_->beat_time_top_spinbox->setValue(time_signature.first);
    // 128 and above are not offered: the combobox is left without a current item.
    const int denominator = IndexOf(beat_denominators_, time_signature.second);
    // A denominator missing from the table, such as 6, leaves the combobox as it was.
    if (denominator >= 0)
      ui_->beat_time_bottom_combobox->setCurrentIndex(
          denominator < ui_->beat_time_bottom_combobox->count() ? denominator : -1);
    ui_->beat_tempo_spinbox->setValue(analyzer.Tempo(*beat));
    ui_->beat_key_combobox->setCurrentIndex(key);
  }

  // The measure index counts from 0. With first_score_measure_ at 2, index 2 is shown as measure 1
  // and index 1 as "-".
  const int measure = analyzer.MeasureIndex(*beat);
  const int first = current_job_->first_score_measure_;
  // Measures are numbered as in the written score; those before it have no number.
  QString title = measure < first ? QStringLiteral(" Measure: -  ")
                                  : QStringLiteral(" Measure: %1  ").arg(measure + 1 - first);
  title += QStringLiteral(" Beat: %1").arg(beat->number_);
  ui_->beat_groupbox->setTitle(title);
  // Adding 0.5 before truncating rounds to the nearest whole tempo: 119.5 gives 120, 119.4 gives
  // 119.
  ui_->beat_estimated_tempo_label->setText(
      QStringLiteral("(Calculated Tempo = %1 bpm)")
          .arg(static_cast<qint64>(std::trunc(analyzer.EstimateTempo(*beat) + 0.5))));

  const bool downbeat = beat->number_ == 1;
  // Disabling the group box disables the controls inside it, so the button states below matter
  // only on a downbeat.
  ui_->beat_groupbox->setEnabled(downbeat);
  if (downbeat) {
    // The same limit as the >= 3 tests in the remove and halve handlers; keep them in step.
    const bool enough = MeasureCount() > 2;
    ui_->beat_remove_button->setEnabled(enough && beat != &current_job_->beats_.front());
    ui_->beat_halve_button->setEnabled(enough);
  }
  ui_->beat_groupbox->show();
}

void MainWindow::on_beat_time_top_spinbox_valueChanged(int value) {
  if (Beat* beat = EditableBeat())
    display_manager_->ChangeBeatsPerMeasure(value, beat);
}

// The member pointer lets the denominator and key comboboxes share one path. Index 2 of
// beat_denominators_, for instance, stores 4 in the beat.
void MainWindow::SetSelectedBeatField(int Beat::*field, const std::vector<int>& values, int index) {
  Beat* beat = EditableBeat();
  if (!beat || index < 0 || index >= static_cast<int>(values.size()))
    return;
  beat->*field = values[index];
  // The field alone changes nothing derived from it; the beats have to be analysed again after the
  // write.
  display_manager_->UpdateBeats();
}

void MainWindow::on_beat_time_bottom_combobox_currentIndexChanged(int index) {
  SetSelectedBeatField(&Beat::denominator_, beat_denominators_, index);
}

void MainWindow::on_beat_key_combobox_currentIndexChanged(int index) {
  SetSelectedBeatField(&Beat::key_, key_fifths_, index);
}

void MainWindow::on_beat_tempo_spinbox_valueChanged(int value) {
  if (Beat* beat = EditableBeat()) {
    beat->tempo_ = value;
    display_manager_->UpdateBeats();
  }
}

// Shares DoubleMeasures with the double button; only the flag differs.
void MainWindow::on_beat_add_button_clicked() {
  if (Beat* beat = EditableBeat())
    display_manager_->DoubleMeasures(false, beat);
}

void MainWindow::on_beat_double_button_clicked() {
  if (Beat* beat = EditableBeat())
    display_manager_->DoubleMeasures(true, beat);
}

void MainWindow::on_beat_remove_button_clicked() {
  Beat* beat = EditableBeat();
  // The beat is tested first because MeasureCount needs a job. The first beat of the job is
  // refused here, while halving accepts it.
  if (beat && beat != &current_job_->beats_.front() && MeasureCount() >= 3)
    display_manager_->HalveMeasures(false, 0, beat);
}

void MainWindow::on_beat_halve_button_clicked() {
  Beat* beat = EditableBeat();
  if (beat && MeasureCount() >= 3)
    display_manager_->HalveMeasures(true, 1, beat);
}
