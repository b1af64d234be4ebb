/*
 * Runs the form that prepares a transcription job, from proposing an output name to filling in the
 * job's fields. The input file steers the rest: SetInputAndOutputFiles enables or disables the
 * output and processing controls by the file's type, and accept() later uses that state to decide
 * whether an existing output needs a question. The choices stay in the widgets until accepted is
 * emitted; UpdateJobAndPreferences then reads them in one go. setupUi connects the on_... slots by
 * name, so a widget and its slots must be renamed together.
 */
#include "OpenDialog.h"

#include <QDir>
#include <QFileInfo>

#include "Choosers.h"
#include "DialogSupport.h"
#include "ui_OpenDialog.h"

namespace {

// Goes by the name alone, in either letter case: Song.ICDT counts, and the file is not opened.
bool IsDataFile(const QString& file) {
  return file.toLower().endsWith(QLatin1String(".icdt"));
}

constexpr int kSpectrogramOnlyMinResolution = 1;  // bins per semitone
constexpr int kSpectrogramOnlyMaxTimeStep = 50;   // milliseconds

}  // namespace

QString SheetMusicFilename(const QString& folder, const QString& file) {
  const QString base = QDir(folder).absoluteFilePath(QFileInfo(file).baseName());
  QString candidate = base + QStringLiteral(".xml");
  // With song.xml and song (1).xml taken, the loop ends at song (2).xml. arg() applies to the
  // literal alone, so a %1 in the folder or file name stays as it is. Nothing reserves the free
  // name; accept() looks again.
  for (int n = 1; QFileInfo::exists(candidate); ++n)
    candidate = base + QStringLiteral(" (%1).xml").arg(n);
  return candidate;
}

// Shares ownership of the job but keeps plain pointers to the messages and preferences, so both
// must outlive the dialog.
OpenDialog::OpenDialog(const QString& file, const Messages& messages,
                       std::shared_ptr<TranscriptionJob> job, Preferences* preferences,
                       QWidget* parent)
    : QDialog(parent),
      job_(std::move(job)),
      preferences_(preferences),
      messages_(&messages),
      save_filter_(QStringLiteral("MusicXML (*.xml)")),
      ui_(std::make_unique<Ui::OpenDialog>()) {
  // Set before setupUi, which gives the dialog the form's own object name only if it has none yet.
  setObjectName(messages.GetLabel(Messages::kSelectFile));
  ui_->setupUi(this);

  // The network's values are limit and starting value at once. Each limit is set first, because a
  // spin box clamps setValue to its current range.
  ui_->resolution_spinbox->setMinimum(Constants::kNeuralNetFrequenciesPerNote);
  ui_->resolution_spinbox->setValue(Constants::kNeuralNetFrequenciesPerNote);
  ui_->time_step_spinbox->setMaximum(Constants::kNeuralNetTimeStepMs);
  ui_->time_step_spinbox->setValue(Constants::kNeuralNetTimeStepMs);

  SetInputAndOutputFiles(file);
  setWindowTitle(messages.GetLabel(Messages::kSelectFile));

  // The signal is emitted inside QDialog::accept(), so the job is filled in before exec() returns
  // to the caller.
  connect(this, &QDialog::accepted, this, &OpenDialog::UpdateJobAndPreferences);
  // Holds its own handle, so the job outlives the dialog at least.
  connect(this, &QDialog::rejected, this, [job = job_] { job->Cancel(); });
}

// Defined here because unique_ptr needs the complete Ui::OpenDialog to delete it, and the header
// only declares that class.
OpenDialog::~OpenDialog() = default;

QString OpenDialog::OpenFilesFilter(const Messages& messages) {
  return messages.GetLabel(Messages::kAudioFilesFilter) +
         QStringLiteral(
             " (*.mp3 *.wav *.wma *.amr *.ac3 *.m4a *.mp2 *.flac *.ogg *.aiff *.aif "
             "*.icdt *.mid *.midi)");
}

// Called for the initial file and again after browsing. A new audio or MIDI input replaces the
// proposed output, even one typed by hand; a data file empties and disables it.
void OpenDialog::SetInputAndOutputFiles(const QString& file) {
  ui_->filename_lineedit->setText(file);
  const bool data_file = IsDataFile(file);
  if (data_file)
    ui_->save_file_lineedit->clear();
  for (QWidget* widget : {static_cast<QWidget*>(ui_->save_file_lineedit),
                          static_cast<QWidget*>(ui_->save_file_browse_button),
                          static_cast<QWidget*>(ui_->processing_groupbox),
                          static_cast<QWidget*>(ui_->time_options_groupbox)})
    widget->setEnabled(!data_file);
  if (!data_file)
    ui_->save_file_lineedit->setText(SheetMusicFilename(preferences_->default_save_folder, file));
}

// Without note finding the network's limits do not apply, so finer pitch and longer time steps are
// allowed. Switching back restores the limits, and the spin boxes pull their values in with them:
// a resolution of 1 rises to the network's minimum if that is higher.
void OpenDialog::on_spectrogram_only_checkbox_toggled(bool on) {
  ui_->save_file_lineedit->setEnabled(!on);
  ui_->save_file_browse_button->setEnabled(!on);
  ui_->resolution_spinbox->setMinimum(on ? kSpectrogramOnlyMinResolution
                                         : Constants::kNeuralNetFrequenciesPerNote);
  ui_->time_step_spinbox->setMaximum(on ? kSpectrogramOnlyMaxTimeStep
                                        : Constants::kNeuralNetTimeStepMs);
}

// A time other than zero selects the partial song. Going back to zero does not reselect the full
// song.
void OpenDialog::on_start_time_spinbox_valueChanged(double seconds) {
  if (seconds != 0.0)
    ui_->partial_song_radio_button->setChecked(true);
}

void OpenDialog::on_stop_time_spinbox_valueChanged(double seconds) {
  on_start_time_spinbox_valueChanged(seconds);
}

// A field holding a file path is not a folder, so it also leads to the song folder.
QString OpenDialog::StartFolder(const QString& text) const {
  const QFileInfo info(text);
  return !text.isEmpty() && info.isDir() ? info.absoluteFilePath()
                                         : preferences_->default_song_folder;
}

void OpenDialog::on_audio_browse_button_clicked() {
  choosers::Request request;
  request.kind = choosers::Request::kOpenFile;
  request.parent = this;
  request.caption = messages_->GetLabel(Messages::kSelectFile);
  request.start = StartFolder(ui_->filename_lineedit->text());
  request.filter = OpenFilesFilter(*messages_);
  const QString file = choosers::Choose(request);
  if (!file.isEmpty())
    SetInputAndOutputFiles(file);
}

void OpenDialog::on_save_file_browse_button_clicked() {
  choosers::Request request;
  request.kind = choosers::Request::kSaveFile;
  request.parent = this;
  request.caption = messages_->GetLabel(Messages::kSaveAs);
  request.start = StartFolder(ui_->save_file_lineedit->text());
  request.filter = save_filter_;
  const QString file = choosers::Choose(request);
  if (!file.isEmpty())
    ui_->save_file_lineedit->setText(file);
}

void OpenDialog::accept() {
  // An empty text or a folder fails here too. Returning without QDialog::accept() emits no
  // accepted, so the job stays unchanged.
  if (!QFileInfo(ui_->filename_lineedit->text()).isFile()) {
    emit Message(Messages::kFileNotAccessible);
    return;
  }
  const QString output = ui_->save_file_lineedit->text();
  // A disabled output field belongs to a data file or a spectrogram-only run, which writes no
  // sheet music, so there is nothing to ask about.
  if (ui_->save_file_lineedit->isEnabled() && !output.isEmpty() && QFileInfo::exists(output) &&
      !dialogs::ConfirmOverwrite(this, *messages_))
    return;
  QDialog::accept();
}

void OpenDialog::UpdateJobAndPreferences() {
  const QFileInfo input(ui_->filename_lineedit->text());
  job_->input_filename_ = input.absoluteFilePath();
  preferences_->default_song_folder = input.absolutePath();
  job_->full_song_ = ui_->full_song_radio_button->isChecked();
  job_->start_time_ = ui_->start_time_spinbox->value();
  job_->stop_time_ = ui_->stop_time_spinbox->value();
  // A data file leaves the job's MusicXML name and the default save folder as they were, and so
  // does a spectrogram-only run.
  if (IsDataFile(job_->input_filename_)) {
    job_->find_notes_ = false;
  } else {
    job_->find_notes_ = !ui_->spectrogram_only_checkbox->isChecked();
    const QString output = dialogs::AbsolutePath(ui_->save_file_lineedit->text());
    if (job_->find_notes_) {
      job_->musicxml_filename_ = output;
      if (!output.isEmpty())  // an emptied field asks for no sheet music and names no folder
        preferences_->default_save_folder = QFileInfo(output).absolutePath();
    }
  }
  job_->freq_resolution_ = ui_->resolution_spinbox->value();
  job_->time_step_ = ui_->time_step_spinbox->value();
}
