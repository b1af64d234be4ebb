/*
 * Shows the stored preferences in a form and copies them back when the dialog is accepted. The
 * constructor loads each widget, the browse buttons change text fields only, and save_settings
 * reads the widgets into the shared Preferences object, so cancelling needs no undo. Switches and
 * the thread slider also report changes through log_message as they happen, before anything is
 * saved. setupUi connects the on_... slots by name, so the slot names must match the form's
 * widgets.
 */
#include "PreferencesDialog.h"

#include <algorithm>

#include "Choosers.h"
#include "core/RunLog.h"
#include "ui_PreferencesDialog.h"

namespace {

constexpr int kThreadCountWithoutIdeal = 6;

}  // namespace

// The preferences and messages are borrowed and must outlive the dialog. Setting the widgets below
// can already emit log_message, but no outside receiver can be connected before the constructor
// returns.
PreferencesDialog::PreferencesDialog(Preferences* preferences, Messages* messages, QWidget* parent)
    : QDialog(parent),
      preferences_(preferences),
      messages_(messages),
      ui_(std::make_unique<Ui::PreferencesDialog>()) {
  setObjectName(messages->GetLabel(Messages::kPreferences));
  ui_->setupUi(this);

  ui_->auto_check_for_updates_checkbox->setChecked(preferences->check_for_updates_on_open);
  ui_->auto_open_sheet_music_checkbox->setChecked(preferences->open_sheet_music_after_processing);
  ui_->send_usage_checkbox->setChecked(preferences->send_usage_information);
  ui_->default_save_folder_line_edit->setText(preferences->default_save_folder);
  if (preferences->use_internal_viewer)
    ui_->internal_viewer_radio_button->setChecked(true);
  else
    ui_->external_program_radio_button->setChecked(true);
  ui_->external_program_line_edit->setText(preferences->external_viewer_path);

  // A count of zero or less means no usable figure, and the slider then ends at 6. The stored
  // count is fitted to the range: with an ideal count of 8, a stored 12 shows as 8 and a stored 0
  // as 1.
  const int ideal = choosers::IdealThreadCount();
  const int max_threads = ideal > 0 ? ideal : kThreadCountWithoutIdeal;
  ui_->thread_count_slider->setRange(1, max_threads);
  const int count = std::clamp(preferences->thread_count, 1, max_threads);
  ui_->thread_count_slider->setValue(count);
  // Called directly because setValue emits nothing when the slider already stands at this value,
  // which would leave the form's own label text.
  on_thread_count_slider_sliderMoved(count);

  connect(this, &QDialog::accepted, this, &PreferencesDialog::save_settings);
  setWindowTitle(messages->GetLabel(Messages::kPreferences));
}

// Placed where Ui::PreferencesDialog is complete, as unique_ptr needs for deleting it.
PreferencesDialog::~PreferencesDialog() = default;

// Follows a drag and updates only the label. Keys and setValue arrive through valueChanged
// instead, which calls this and logs as well.
void PreferencesDialog::on_thread_count_slider_sliderMoved(int count) {
  ui_->thread_count_label->setText(
      QStringLiteral("CPU Usage - Number of processor cores to use (%1)").arg(count));
}

void PreferencesDialog::on_thread_count_slider_valueChanged(int count) {
  on_thread_count_slider_sliderMoved(count);
  emit log_message(QStringLiteral("Thread count: value=%1").arg(count));
}

void PreferencesDialog::on_send_usage_checkbox_toggled(bool on) {
  emit log_message(QStringLiteral("Send usage information: value=") + RunLog::Flag(on));
}

void PreferencesDialog::on_auto_check_for_updates_checkbox_toggled(bool on) {
  emit log_message(QStringLiteral("Auto check for updates: value=") + RunLog::Flag(on));
}

void PreferencesDialog::on_auto_open_sheet_music_checkbox_toggled(bool on) {
  emit log_message(QStringLiteral("Auto open sheet music: value=") + RunLog::Flag(on));
}

void PreferencesDialog::on_save_folder_browse_button_clicked() {
  choosers::Request request;
  request.kind = choosers::Request::kFolder;
  request.parent = this;
  request.caption = messages_->GetLabel(Messages::kSetSheetMusicFolder);
  // Starts from the stored folder, not from text still unsaved in the field. The choice goes into
  // the field and reaches the preferences through save_settings.
  request.start = preferences_->default_save_folder;
  request.options = QFileDialog::ShowDirsOnly;
  const QString folder = choosers::Choose(request);
  if (!folder.isEmpty())
    ui_->default_save_folder_line_edit->setText(folder);
}

void PreferencesDialog::on_external_program_button_clicked() {
  choosers::Request request;
  request.kind = choosers::Request::kOpenFile;
  request.parent = this;
  request.caption = messages_->GetLabel(Messages::kSelectExternalProgram);
  request.start = preferences_->external_viewer_path;
  const QString program = choosers::Choose(request);
  if (!program.isEmpty())
    ui_->external_program_line_edit->setText(program);
}

// Runs on the accepted signal. The thread count stored is the slider's, so a count that was fitted
// to this machine's range is saved in its fitted form. The external program's path is kept even
// while the internal viewer is selected.
void PreferencesDialog::save_settings() {
  preferences_->check_for_updates_on_open = ui_->auto_check_for_updates_checkbox->isChecked();
  preferences_->open_sheet_music_after_processing =
      ui_->auto_open_sheet_music_checkbox->isChecked();
  preferences_->send_usage_information = ui_->send_usage_checkbox->isChecked();
  preferences_->thread_count = ui_->thread_count_slider->value();
  preferences_->default_save_folder = ui_->default_save_folder_line_edit->text();
  preferences_->use_internal_viewer = ui_->internal_viewer_radio_button->isChecked();
  preferences_->external_viewer_path = ui_->external_program_line_edit->text();
  emit log_message(QStringLiteral("Preferences saved"));
}
