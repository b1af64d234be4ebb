#pragma once

#include <QList>
#include <QMainWindow>
#include <QString>
#include <QThread>
#include <memory>
#include <vector>

#include "core/JobTasks.h"
#include "core/Messages.h"
#include "editor/DisplayItems.h"

class ColorMap;
class DisplayManager;
class FeedbackDialog;
class JobManager;
class PlaybackManager;
struct Beat;
class Preferences;
class QApplication;
class QCloseEvent;
class QDragEnterEvent;
class QDropEvent;
class QLabel;
class QProgressBar;
class QShortcut;
class Spectrogram;
class TranscriptionJob;
class Ui_MainWindow;
class Viewer;

// The application's main window, on the GUI thread: the editor of the current job, the file
// queue, the playback thread and the status bar. It follows every job signal of the job manager
// (progress, spectrograms, notes, sheet music, the end of a job) and shows every message code.
class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  // The application is not consulted; the window shares the run's job manager.
  MainWindow(const QApplication& app, std::shared_ptr<JobManager> job_manager,
             QWidget* parent = nullptr);
  ~MainWindow() override;

  // Once, from the event loop, after the window is shown.
  void StartupTasks();
  // Passes a line to the log of the run.
  void LogStep(QString text);
  // The overall percentage on the progress bar and in the job's file-queue row.
  void UpdateProgressDisplays(int percent);

  // Closes the current file (editor, viewer, playback job, file actions) after the
  // unsaved-changes question; nothing without one. False when the question kept the file open.
  bool CloseFile();
  // What SaveAs did. A PDF is printed after SaveAs has returned; its outcome comes through
  // JobManager::PdfSaved.
  enum class SaveOutcome { kSaved, kNotSaved, kPdfPending };
  // The export dialog, then the save in the chosen format. The unsaved flag, current_file_path_
  // and the "Saved: ..." log line follow a file that was written, and only that.
  SaveOutcome SaveAs();
  // The unsaved-changes question (Save, Discard, Cancel) for the current job, unless it is
  // locked. True when what asked may go on: nothing unsaved, locked, saved, or discarded (the
  // flag is then cleared); false for Cancel or a Save that wrote nothing.
  bool CheckForUnsavedChanges();
  void EnableDisableFileActions(bool on);
  // Queues files as jobs, each with its file-queue row; one audio or MIDI file asks the open
  // dialog first, and a data file among several is skipped.
  void OpenFiles(const QStringList& files);

 public slots:
  void StartedJob(std::shared_ptr<TranscriptionJob> job);
  void AudioReady(std::shared_ptr<TranscriptionJob> job);
  // job_fraction -1: the task carries no overall fraction.
  void ProgressUpdate(TranscriptionJob* job, JobTasks::Tasks task, int task_current, int task_max,
                      double job_fraction);
  void SpectrogramReady(bool display_to_user, bool add_to_gui, const Spectrogram* spectrogram);
  void NotesReady(TranscriptionJob* job);
  void SheetMusicReady(bool open_when_done, TranscriptionJob* job);
  void FinishedJob();
  void CancelledJob(TranscriptionJob* job);
  // Shows the code's text followed by the addition in a modal box; the fatal code ends the run
  // with exit code 1 once its box is closed.
  void Message(Messages::Message message_code, QString addition = QString());
  void error_exit();
  // The job's title, with "*" while it has unsaved changes; else the program name.
  void UpdateWindowTitle();
  // An edit, a save or a discard: the title and the note count follow the job.
  void JobEdited();

 signals:
  void Play(double start_time, double stop_time);  // seconds
  void TogglePause();
  void Stop();
  void SetPlaybackJob(std::shared_ptr<TranscriptionJob> job);
  void ClosePlayback();
  void ContributeJobUpload(std::shared_ptr<TranscriptionJob> job);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private slots:
  void on_action_Quit_triggered();
  void on_action_Open_triggered();
  void on_action_Save_As_triggered();
  void on_action_Close_file_triggered();
  void on_action_About_triggered();
  void on_action_Preferences_triggered();
  void on_action_Contents_triggered();
  void on_actionSend_Feedback_triggered();
  void on_actionCheck_for_updates_triggered();
  // Playback row.
  void on_play_audio_button_clicked();
  void on_play_notes_button_clicked();
  void on_play_notes_and_audio_button_clicked();
  void on_pause_button_clicked();
  void on_stop_button_clicked();
  void on_loop_checkbox_toggled(bool checked);
  void on_playback_region_combobox_currentIndexChanged(int index);
  void on_playback_speed_slider_valueChanged(int value);
  void on_playback_speed_slider_sliderPressed();
  void on_playback_speed_slider_sliderReleased();
  void on_volumeSlider_valueChanged(int value);
  void on_volumeSlider_sliderReleased();
  void on_note_volume_slider_valueChanged(int value);
  void on_note_volume_slider_sliderReleased();
  // Beat panel.
  void on_beat_time_top_spinbox_valueChanged(int value);
  void on_beat_time_bottom_combobox_currentIndexChanged(int index);
  void on_beat_key_combobox_currentIndexChanged(int index);
  void on_beat_tempo_spinbox_valueChanged(int value);
  void on_beat_double_button_clicked();
  void on_beat_halve_button_clicked();
  void on_beat_add_button_clicked();
  void on_beat_remove_button_clicked();
  // Display controls, note thresholds and candidates, contribute and help.
  void on_spectrogram_groupbox_toggled(bool checked);
  void on_note_lines_checkbox_toggled(bool checked);
  void on_measure_lines_checkbox_toggled(bool checked);
  void on_show_notes_checkbox_toggled(bool checked);
  void on_suggested_notes_groupbox_toggled(bool checked);
  void on_mouse_harmonic_lines_checkbox_toggled(bool checked);
  void on_timeline_checkbox_toggled(bool checked);
  void on_keyboard_checkbox_toggled(bool checked);
  void on_time_vertical_checkbox_toggled(bool checked);
  void on_action_Settings_panel_triggered(bool checked);
  void on_spectrogram_opacity_slider_valueChanged(int value);
  void on_vertical_zoom_slider_valueChanged(int value);
  void on_horizontal_zoom_slider_valueChanged(int value);
  void on_candidates_slider_valueChanged(int value);
  void on_note_threshold_slider_valueChanged(int value);
  void on_color_map_comboBox_currentIndexChanged(int index);
  void on_channel_combobox_currentIndexChanged(int index);
  void on_note_threshold_combobox_currentIndexChanged(int index);
  void on_editor_tabs_currentChanged(int index);
  void on_reset_notes_button_clicked();
  void on_contribute_button_clicked();
  void on_actionKeyboard_shortcuts_triggered();
  void on_actionNew_in_this_version_triggered();
  void on_action_Sheet_Music_triggered();

 private:
  void StartupInterface();
  void AddShortcut(const QString& keys, void (MainWindow::*handler)());
  // Shortcut targets.
  void ToggleHarmonicLines();
  void PlayAudio();
  void PlayStop();
  void ToggleLoop();
  void SetModeNotes();
  void SetModeMeasures();
  void PlayNote(int key);
  // A time selection was completed in the editor: it becomes the region to play.
  void SelectedRegion();
  // The beat panel shows the selected beat; hidden without one.
  void BeatSelected();
  // The selected beat of a job with beats; EditableBeat only while the job may be edited.
  Beat* SelectedBeat() const;
  Beat* EditableBeat() const;
  int MeasureCount() const;
  // The selected beat's field = values[index], then the beats are analysed again; an index
  // outside the list (-1 while a combobox is emptied) changes nothing.
  void SetSelectedBeatField(int Beat::*field, const std::vector<int>& values, int index);
  // Read-outs under the mouse: note name, frequency, time and, for a finished job, amplitude.
  void DisplayCoords(double frequency, double time_value, double amplitude, int closest_key_idx,
                     bool time_only, bool frequency_only);
  // A right click on a key selects that key's note threshold.
  void KeyboardRightClick(int key_idx);
  void SetNoteCountLabel();
  void ConnectSidePanel();
  // A display toggle: the log line (none for null) with 0 or 1, the layer and the preference.
  void ShowAndStore(const char* log_text, display::SceneItems item, bool checked,
                    bool Preferences::*preference);
  // The job's spectrogram of the channel combobox's index; null when there is none.
  const Spectrogram* ChannelSpectrogram(int index) const;
  const ColorMap* CurrentColorMap() const;
  // The music and note volume sliders mapped onto the playback manager.
  void ApplyVolumes();
  // True for the current job's preview, main, channel or display spectrogram.
  bool IsCurrentJobSpectrogram(const Spectrogram* spectrogram) const;
  // The job's file-queue row leaves the queue and is forgotten by the job.
  void RemoveQueueItem(TranscriptionJob* job);
  void ViewerClosing(Viewer* viewer);
  // The outcome of a PDF that Save As asked for.
  void PdfSaved(TranscriptionJob* job, bool written);
  // Runs a local event loop until the job's pending PDF is reported; true when it was written.
  bool WaitForPdf(TranscriptionJob* job);
  // The MusicXML file in the notation program or the built-in viewer.
  void OpenSheetMusic(TranscriptionJob* job, const QString& path);

 public:
  // Read by tests and by the window's other parts.
  std::shared_ptr<TranscriptionJob> current_job_;
  QList<QShortcut*> shortcuts_;
  QLabel* status_label_ = nullptr;
  QThread playback_thread_;
  std::unique_ptr<PlaybackManager> playback_manager_;
  QProgressBar* progress_bar_ = nullptr;
  std::unique_ptr<FeedbackDialog> feedback_dialog_;
  std::shared_ptr<DisplayManager> display_manager_;
  std::shared_ptr<JobManager> job_manager_;
  int last_percent_ = 0;
  Viewer* viewer_ = nullptr;
  static constexpr int kThresholdEntries = 89;  // "All" and the 88 keys
  static constexpr int kDefaultThreshold = 50;
  std::vector<int> note_thresholds_;  // entry 0 for "All", entry k+1 for key k
  bool thresholds_customised_ = false;
  const std::vector<int> key_fifths_ = {0, 1, 2, 3, 4, 5, 6, 7, -1, -2, -3, -4, -5, -6, -7};
  const std::vector<int> beat_denominators_ = {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024};
  Ui_MainWindow* ui_ = nullptr;

 private:
  bool exiting_ = false;  // error_exit has run

  // A PDF that Save As asked for and that has not been reported yet.
  struct PdfRequest {
    std::shared_ptr<TranscriptionJob> job;  // kept alive until its PDF is reported
    QString path;
    // Edited since the request: the PDF does not hold those edits, and "*" stays.
    std::shared_ptr<bool> edited;
    QMetaObject::Connection edits;
  };
  std::vector<PdfRequest> pdf_requests_;
  bool asking_to_close_ = false;  // the close question (and a save it started) is under way
};
