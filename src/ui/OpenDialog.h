#pragma once

#include <QDialog>
#include <QString>
#include <memory>

#include "core/Messages.h"
#include "core/Preferences.h"
#include "core/TranscriptionJob.h"

namespace Ui {
class OpenDialog;
}

// The MusicXML output proposed for an input: the folder joined with the input's name up to its
// first dot, plus ".xml", or " (n).xml" with the smallest n = 1, 2, ... whose name is free.
QString SheetMusicFilename(const QString& folder, const QString& file);

// Sets up a new job for one audio, MIDI or data file before it is queued: input and output
// files, the processed region, notes or only the spectrogram, and the display resolution.
// Accepting writes the choices into the job; rejecting cancels the job.
class OpenDialog : public QDialog {
  Q_OBJECT
 public:
  OpenDialog(const QString& file, const Messages& messages, std::shared_ptr<TranscriptionJob> job,
             Preferences* preferences, QWidget* parent = nullptr);
  ~OpenDialog() override;

  // The filter of the choosers that open files: audio, data and MIDI files.
  static QString OpenFilesFilter(const Messages& messages);

  // Checks the input (message 9 unless it is a regular file) and asks before an existing output
  // is replaced; either keeps the dialog open.
  void accept() override;

  void SetInputAndOutputFiles(const QString& file);

 signals:
  void Message(Messages::Message message, QString additional = QString());

 public slots:
  void UpdateJobAndPreferences();

 private slots:
  void on_audio_browse_button_clicked();
  void on_save_file_browse_button_clicked();
  void on_spectrogram_only_checkbox_toggled(bool on);
  void on_start_time_spinbox_valueChanged(double seconds);
  void on_stop_time_spinbox_valueChanged(double seconds);

 private:
  // The field's text as an absolute folder when it names one, else the song folder.
  QString StartFolder(const QString& text) const;

  std::shared_ptr<TranscriptionJob> job_;
  Preferences* preferences_;
  const Messages* messages_;
  QString save_filter_;
  std::unique_ptr<Ui::OpenDialog> ui_;
};
