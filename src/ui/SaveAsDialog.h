#pragma once

#include <QDialog>
#include <QString>
#include <memory>
#include <mutex>

#include "core/Messages.h"
#include "core/Preferences.h"
#include "core/TranscriptionJob.h"

namespace Ui {
class SaveAsDialog;
}

// Asks where and in which format the current job is to be saved, with the sheet-music, MIDI and
// data-file options. Writes nothing to disk: when accepted it writes the file name and the
// options into the job (and, on request, the sheet-music options into the preferences); the
// caller then saves by format_.
class SaveAsDialog : public QDialog {
  Q_OBJECT
 public:
  // The codes the caller switches on (the combobox lists the formats in another order).
  enum Format { kMusicXml = 0, kDataFile = 1, kMidi = 2, kSpectrogramCsv = 3, kPdf = 4 };

  SaveAsDialog(const Messages& messages, std::shared_ptr<TranscriptionJob> job,
               Preferences* preferences, QWidget* parent = nullptr);
  ~SaveAsDialog() override;

  // Asks before replacing an existing file other than the job's last export; No keeps the dialog
  // open with its entries.
  void accept() override;

  int format_ = kMusicXml;  // the chosen format, read after exec() returned Accepted

 public slots:
  void UpdateJobAndPreferences();

 private slots:
  void on_browse_button_clicked();
  void on_lowest_note_spinbox_valueChanged(int key);
  void on_highest_note_spinbox_valueChanged(int key);
  void on_reset_button_clicked();
  void on_format_combobox_currentIndexChanged(const QString& text);
  void on_constant_volume_checkbox_stateChanged(int state);
  void on_treble_start_spinbox_valueChanged(int key);
  void on_bass_and_treble_checkbox_toggled(bool on);
  void on_filename_lineedit_textChanged(const QString& text);

 private:
  void UpdateCustomRangeLabels();
  // Replaces the suffix of the file-name part (the text after its last dot) by the extension;
  // a name without a dot gets one.
  void ChangeExtension(const QString& extension);
  bool IsLastExport(const QString& name) const;

  std::shared_ptr<TranscriptionJob> job_;
  Preferences* preferences_;
  const Messages* messages_;
  QString browse_caption_;
  std::mutex range_mutex_;
  const int keys_per_octave_ = 12;
  const int min_range_span_ = 11;  // a range covers at least 12 keys
  std::unique_ptr<Ui::SaveAsDialog> ui_;
};
