/*
 * Stands in for the program's main window when a test sets up the form on it: Qt's connection by
 * name pairs each slot with a child object and its signal, and a signal that arrives appends a
 * label to one shared list. The labels are often shortened, such as "playback_region" for
 * playback_region_combobox, so a test has to compare with the strings here and not with the object
 * names. Arguments are left unnamed because only the arrival is recorded, not the value.
 */
#pragma once

#include <QMainWindow>
#include <QStringList>

// A main window with every slot that the form connects by name, each recording its own name, so
// that a test sees both that every slot finds its signal and that the signal reaches it.
class FormSlots : public QMainWindow {
  Q_OBJECT
 public:
  // Labels in order of arrival, with repeats kept. Nothing here empties the list, so a test that
  // looks at one action alone has to clear it first.
  QStringList hits;

 private slots:
  // The name is "on_", the object's name, "_" and the signal's name. A change to either part
  // leaves the slot unconnected, which the compiler does not notice; Qt only warns at run time.
  void on_play_audio_button_clicked() { hits << "play_audio_button"; }
  void on_play_notes_button_clicked() { hits << "play_notes_button"; }
  void on_play_notes_and_audio_button_clicked() { hits << "play_notes_and_audio_button"; }
  void on_pause_button_clicked() { hits << "pause_button"; }
  void on_stop_button_clicked() { hits << "stop_button"; }
  // Unlike clicked, toggled also comes when code changes the state, but not when the state stays
  // as it was.
  void on_loop_checkbox_toggled(bool) { hits << "loop_checkbox"; }
  void on_playback_region_combobox_currentIndexChanged(int) { hits << "playback_region"; }
  void on_playback_speed_slider_valueChanged(int) { hits << "playback_speed_slider"; }
  // Value, press and release of one slider have labels of their own, so a test can tell a drag
  // from a value set in code.
  void on_playback_speed_slider_sliderPressed() { hits << "speed_pressed"; }
  void on_playback_speed_slider_sliderReleased() { hits << "speed_released"; }
  void on_volumeSlider_valueChanged(int) { hits << "volumeSlider"; }
  void on_volumeSlider_sliderReleased() { hits << "volume_released"; }
  void on_note_volume_slider_valueChanged(int) { hits << "note_volume_slider"; }
  void on_note_volume_slider_sliderReleased() { hits << "note_volume_released"; }
  void on_spectrogram_groupbox_toggled(bool) { hits << "spectrogram_groupbox"; }
  void on_suggested_notes_groupbox_toggled(bool) { hits << "suggested_notes_groupbox"; }
  void on_note_lines_checkbox_toggled(bool) { hits << "note_lines_checkbox"; }
  void on_measure_lines_checkbox_toggled(bool) { hits << "measure_lines_checkbox"; }
  void on_show_notes_checkbox_toggled(bool) { hits << "show_notes_checkbox"; }
  void on_mouse_harmonic_lines_checkbox_toggled(bool) { hits << "mouse_harmonic_lines"; }
  void on_spectrogram_opacity_slider_valueChanged(int) { hits << "spectrogram_opacity_slider"; }
  void on_vertical_zoom_slider_valueChanged(int) { hits << "vertical_zoom_slider"; }
  void on_horizontal_zoom_slider_valueChanged(int) { hits << "horizontal_zoom_slider"; }
  void on_candidates_slider_valueChanged(int) { hits << "candidates_slider"; }
  void on_note_threshold_slider_valueChanged(int) { hits << "note_threshold_slider"; }
  void on_color_map_comboBox_currentIndexChanged(int) { hits << "color_map_comboBox"; }
  void on_channel_combobox_currentIndexChanged(int) { hits << "channel_combobox"; }
  void on_note_threshold_combobox_currentIndexChanged(int) { hits << "note_threshold_combobox"; }
  void on_editor_tabs_currentChanged(int) { hits << "editor_tabs"; }
  void on_reset_notes_button_clicked() { hits << "reset_notes_button"; }
  void on_contribute_button_clicked() { hits << "contribute_button"; }
  // The int in the signature belongs to the match: it has to fit the arguments of the signal.
  void on_beat_time_top_spinbox_valueChanged(int) { hits << "beat_time_top_spinbox"; }
  void on_beat_tempo_spinbox_valueChanged(int) { hits << "beat_tempo_spinbox"; }
  void on_beat_time_bottom_combobox_currentIndexChanged(int) { hits << "beat_time_bottom"; }
  void on_beat_key_combobox_currentIndexChanged(int) { hits << "beat_key_combobox"; }
  void on_beat_double_button_clicked() { hits << "beat_double_button"; }
  void on_beat_halve_button_clicked() { hits << "beat_halve_button"; }
  void on_beat_add_button_clicked() { hits << "beat_add_button"; }
  void on_beat_remove_button_clicked() { hits << "beat_remove_button"; }
  // An action sends triggered when it is chosen or triggered from code, not when its checked state
  // is merely set.
  void on_action_Open_triggered() { hits << "action_Open"; }
  void on_action_Save_As_triggered() { hits << "action_Save_As"; }
  void on_action_Close_file_triggered() { hits << "action_Close_file"; }
  void on_action_Preferences_triggered() { hits << "action_Preferences"; }
  void on_action_Quit_triggered() { hits << "action_Quit"; }
  void on_action_Sheet_Music_triggered() { hits << "action_Sheet_Music"; }
  // Takes the checked state that the signal carries; the slots without a parameter connect as
  // well, since a slot may take fewer arguments than its signal.
  void on_action_Settings_panel_triggered(bool) { hits << "action_Settings_panel"; }
  void on_timeline_checkbox_toggled(bool) { hits << "timeline_checkbox"; }
  void on_keyboard_checkbox_toggled(bool) { hits << "keyboard_checkbox"; }
  void on_time_vertical_checkbox_toggled(bool) { hits << "time_vertical_checkbox"; }
  // No underscore follows "action" here, unlike in the names above; the spelling has to repeat the
  // object name exactly.
  void on_actionCheck_for_updates_triggered() { hits << "actionCheck_for_updates"; }
  void on_action_Contents_triggered() { hits << "action_Contents"; }
  void on_actionSend_Feedback_triggered() { hits << "actionSend_Feedback"; }
  void on_actionKeyboard_shortcuts_triggered() { hits << "actionKeyboard_shortcuts"; }
  void on_actionNew_in_this_version_triggered() { hits << "actionNew_in_this_version"; }
  void on_action_About_triggered() { hits << "action_About"; }
};
