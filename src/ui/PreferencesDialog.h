#pragma once

#include <QDialog>
#include <QString>
#include <memory>

#include "core/Messages.h"
#include "core/Preferences.h"

namespace Ui {
class PreferencesDialog;
}

// Edits the settings the menus do not cover: save folder, sheet-music viewer, the three switches
// and the worker thread count. Writes them into the preferences in memory only when accepted.
class PreferencesDialog : public QDialog {
  Q_OBJECT
 public:
  PreferencesDialog(Preferences* preferences, Messages* messages, QWidget* parent = nullptr);
  ~PreferencesDialog() override;

 signals:
  void log_message(QString text);

 public slots:
  void save_settings();

 private slots:
  void on_send_usage_checkbox_toggled(bool on);
  void on_auto_check_for_updates_checkbox_toggled(bool on);
  void on_auto_open_sheet_music_checkbox_toggled(bool on);
  void on_thread_count_slider_sliderMoved(int count);
  void on_thread_count_slider_valueChanged(int count);
  void on_save_folder_browse_button_clicked();
  void on_external_program_button_clicked();

 private:
  Preferences* preferences_;
  Messages* messages_;
  std::unique_ptr<Ui::PreferencesDialog> ui_;
};
