/*
 * Lets the user pick a format, a file name and export options, and carries them into the job on
 * acceptance. The kFormats table links combobox text, extension, chooser filter and stored
 * preference; the format slot looks up the text there, sets format_, shows the matching option
 * boxes and adapts the file name. Each change of the name is compared with the job's last export,
 * which decides both the label's warning and whether accept() asks. Keys are numbered from 1 in
 * the spin boxes but from 0 in the options and in key_names_, so each crossing shifts by one.
 */
#include "SaveAsDialog.h"

#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <algorithm>

#include "Choosers.h"
#include "DialogSupport.h"
#include "core/Keyboard.h"
#include "ui_SaveAsDialog.h"

namespace {

// One row per format. save_format must be lower case and equal the item's ending without the
// closing bracket, since the constructor finds the stored choice by that ending: pdf becomes
// "pdf)" and matches an item ending in ".pdf)".
struct FormatInfo {
  int code;
  const char* item_suffix;  // ends the lower-cased combobox text
  const char* extension;
  const char* filter;
  const char* save_format;  // the preference "save_format"
};

// In the order the suffixes are tested.
const FormatInfo kFormats[] = {
    {SaveAsDialog::kMusicXml, ".xml)", "xml", "MusicXML (*.xml)", "xml"},
    {SaveAsDialog::kDataFile, ".icdt)", "icdt", "IvoryCanvas Data (*.icdt)", "icdt"},
    {SaveAsDialog::kMidi, ".mid)", "mid", "MIDI (*.mid)", "mid"},
    {SaveAsDialog::kSpectrogramCsv, ".csv)", "csv", "Comma Separated Values (*.csv)", "csv"},
    {SaveAsDialog::kPdf, ".pdf)", "pdf", "PDF (*.pdf)", "pdf"},
};

// The code must have a row in kFormats, because the search result is dereferenced without a test
// for the end. A new Format value therefore needs a row as well.
const FormatInfo& Info(int code) {
  return *std::find_if(std::begin(kFormats), std::end(kFormats),
                       [code](const FormatInfo& f) { return f.code == code; });
}

constexpr int kSmallestNoteChoices = 4;  // quarter, 8th, 16th, 32nd

}  // namespace

// The order matters: the file name must be in place before the format slot runs, because that slot
// rewrites its extension. The messages and preferences are borrowed and must outlive the dialog.
SaveAsDialog::SaveAsDialog(const Messages& messages, std::shared_ptr<TranscriptionJob> job,
                           Preferences* preferences, QWidget* parent)
    : QDialog(parent),
      job_(std::move(job)),
      preferences_(preferences),
      messages_(&messages),
      ui_(std::make_unique<Ui::SaveAsDialog>()) {
  setObjectName(messages.GetLabel(Messages::kSaveAs));
  ui_->setupUi(this);
  setWindowTitle(messages.GetLabel(Messages::kSaveAs));

  const SheetMusicOptions& options = preferences_->sheet_music_options;
  // Anything without the treble clef, including neither clef, shows as bass only.
  if (options.use_treble_clef && options.use_bass_clef)
    ui_->bass_and_treble_checkbox->setChecked(true);
  else if (options.use_treble_clef)
    ui_->treble_clef_only_checkbox->setChecked(true);
  else
    ui_->bass_clef_only_checkbox->setChecked(true);
  if (options.remove_notes_outside_range)
    ui_->remove_outside_notes_radio_button->setChecked(true);
  else
    ui_->move_within_range_radio_button->setChecked(true);

  ui_->octave_shift_spinbox->setValue(options.octave_shift);
  ui_->semitone_shift_spinbox->setValue(options.semitone_shift);
  // Indices count from 0 and the boxes from 1, so index 39 shows as 40. Each setValue that changes
  // a box also runs its slot, which moves the other box's bound.
  ui_->lowest_note_spinbox->setValue(options.lowest_note_idx + 1);
  ui_->highest_note_spinbox->setValue(options.highest_note_idx + 1);
  ui_->title_line_edit->setText(job_->title_);
  ui_->treble_start_spinbox->setValue(options.treble_start_idx + 1);

  ui_->icdt_compact_checkbox->setChecked(job_->icdt_compact_);
  // A job with fewer than two channels has nothing to mix down. The box stays checked though
  // disabled, and UpdateJobAndPreferences still reads it, so such a job is stored as mono.
  if (job_->channel_count_ < 2) {
    ui_->mono_audio_checkbox->setChecked(true);
    ui_->mono_audio_checkbox->setEnabled(false);
  }

  // Finds the first index whose power of two reaches the stored divisions: 4 gives index 2, 3 also
  // gives 2, and 16 stops at the last index, 3. UpdateJobAndPreferences reverses this with 1 <<
  // index.
  int smallest = 0;
  while (smallest + 1 < kSmallestNoteChoices && (1 << smallest) < options.smallest_note_divisions)
    ++smallest;
  ui_->smallest_note_combobox->setCurrentIndex(smallest);

  // Needed because a setValue that changes nothing emits no signal, so the slots may not have set
  // the labels.
  UpdateCustomRangeLabels();

  const QString base = QFileInfo(job_->input_filename_).baseName();
  ui_->filename_lineedit->setText(
      QDir(preferences_->default_save_folder).absoluteFilePath(base + QStringLiteral(".xml")));

  connect(this, &QDialog::accepted, this, &SaveAsDialog::UpdateJobAndPreferences);

  // Called by hand to bring format_, the option boxes and the extension in line with the item
  // already selected, which need not emit a change.
  on_format_combobox_currentIndexChanged(ui_->format_combobox->currentText());
  if (!job_->notes_loaded_)
    ui_->format_combobox->removeItem(0);  // no notes, no sheet music; runs the slot for PDF
  // If the stored format is no longer listed, as with xml after the removal above, the loop finds
  // nothing and the current item stays.
  const QString wanted = preferences_->save_format + QLatin1Char(')');
  for (int i = 0; i < ui_->format_combobox->count(); ++i) {
    if (ui_->format_combobox->itemText(i).toLower().endsWith(wanted)) {
      ui_->format_combobox->setCurrentIndex(i);
      break;
    }
  }
}

SaveAsDialog::~SaveAsDialog() = default;

// The second comparison lets a relative name match the last export by its absolute form.
bool SaveAsDialog::IsLastExport(const QString& name) const {
  const QString& last = job_->current_file_path_;
  return name == last || (!name.isEmpty() && dialogs::AbsolutePath(name) == last);
}

void SaveAsDialog::accept() {
  const QString name = ui_->filename_lineedit->text();
  if (name.isEmpty())
    return;  // Ok is disabled; Enter in the field must not accept either
  // Overwriting the last export needs no question here, as the label and colour set by
  // on_filename_lineedit_textChanged already announce it.
  if (QFileInfo::exists(name) && !IsLastExport(name) &&
      !dialogs::ConfirmOverwrite(this, *messages_))
    return;
  QDialog::accept();
}

// Runs on the accepted signal. The sheet-music options go into the job whatever the format, while
// the switch below sets only the chosen format's file name and extras.
void SaveAsDialog::UpdateJobAndPreferences() {
  SheetMusicOptions& options = job_->sheet_music_options_;
  const bool both = ui_->bass_and_treble_checkbox->isChecked();
  options.use_treble_clef = both || ui_->treble_clef_only_checkbox->isChecked();
  options.use_bass_clef = both || ui_->bass_clef_only_checkbox->isChecked();
  options.octave_shift = ui_->octave_shift_spinbox->value();
  options.semitone_shift = ui_->semitone_shift_spinbox->value();
  // The total shift in semitones: octave -1 with semitone 2 gives -1 * 12 + 2 = -10.
  options.key_shift = options.octave_shift * keys_per_octave_ + options.semitone_shift;
  options.lowest_note_idx = ui_->lowest_note_spinbox->value() - 1;
  options.highest_note_idx = ui_->highest_note_spinbox->value() - 1;
  options.remove_notes_outside_range = ui_->remove_outside_notes_radio_button->isChecked();
  options.treble_start_idx = ui_->treble_start_spinbox->value() - 1;
  options.smallest_note_divisions = 1 << ui_->smallest_note_combobox->currentIndex();

  const QString path = dialogs::AbsolutePath(ui_->filename_lineedit->text());
  switch (format_) {
    case kMusicXml:
      job_->musicxml_filename_ = path;
      job_->title_ = ui_->title_line_edit->text();
      break;
    case kDataFile:
      job_->icdt_filename_ = path;
      job_->icdt_compact_ = ui_->icdt_compact_checkbox->isChecked();
      job_->icdt_mono_audio_ = ui_->mono_audio_checkbox->isChecked();
      break;
    case kMidi:
      job_->midi_filename_ = path;
      job_->fixed_velocity_ = ui_->constant_volume_checkbox->isChecked();
      job_->velocity_ = ui_->constant_volume_spinbox->value();
      break;
    case kSpectrogramCsv:
      job_->spectrogram_csv_filename_ = path;
      break;
    case kPdf:
      job_->pdf_filename_ = path;
      break;
  }
  // Remembered on each acceptance, independent of the make-default box, and used to preselect the
  // format next time.
  preferences_->save_format = QLatin1String(Info(format_).save_format);

  // The whole set, shifts included, serves the rest of the run; the settings file keeps no shift.
  if (ui_->make_default_checkbox->isChecked())
    preferences_->sheet_music_options = options;
}

void SaveAsDialog::on_format_combobox_currentIndexChanged(const QString& text) {
  const QString lower = text.toLower();
  const auto match = std::find_if(std::begin(kFormats), std::end(kFormats), [&](const auto& f) {
    return lower.endsWith(QLatin1String(f.item_suffix));
  });
  // An unknown or empty item text keeps the previous format, so format_ has a row in kFormats at
  // all times within this class.
  if (match == std::end(kFormats))
    return;
  format_ = match->code;
  ui_->options_groupbox->setVisible(format_ == kMusicXml || format_ == kMidi || format_ == kPdf);
  ui_->midi_options_box->setVisible(format_ == kMidi);
  ui_->icdt_options_groupbox->setVisible(format_ == kDataFile);
  // Changing the text also runs on_filename_lineedit_textChanged, so the overwrite warning follows
  // the new extension.
  ChangeExtension(QLatin1String(match->extension));
  adjustSize();
}

void SaveAsDialog::ChangeExtension(const QString& extension) {
  QString text = ui_->filename_lineedit->text();
  // Without a slash the name starts at 0, and a missing dot gives -1, which lies before it. In
  // /a.b/song the name starts at 5 and the dot is at 2, part of the folder, so the result is
  // /a.b/song.pdf rather than /a.pdf.
  const int name_start = text.lastIndexOf(QLatin1Char('/')) + 1;
  const int dot = text.lastIndexOf(QLatin1Char('.'));
  if (dot >= name_start)
    text.truncate(dot + 1);
  else
    text += QLatin1Char('.');
  ui_->filename_lineedit->setText(text + extension);
}

void SaveAsDialog::on_filename_lineedit_textChanged(const QString& text) {
  const bool last = IsLastExport(text);
  ui_->filename_label->setText(
      messages_->GetLabel(last ? Messages::kFilenameOverwrite : Messages::kFilename));
  // An empty style sheet removes the colour again once the name differs from the last export.
  const QString style = last ? QStringLiteral("color: #fbc567") : QString();
  ui_->filename_label->setStyleSheet(style);
  ui_->filename_lineedit->setStyleSheet(style);
  ui_->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(!text.isEmpty());
}

void SaveAsDialog::on_browse_button_clicked() {
  choosers::Request request;
  request.kind = choosers::Request::kSaveFile;
  request.parent = this;
  request.caption = browse_caption_;
  request.start = ui_->filename_lineedit->text();
  request.filter = QLatin1String(Info(format_).filter);
  request.selected_filter = request.filter;
  request.options = QFileDialog::DontConfirmOverwrite;  // accept() asks itself
  const QString name = choosers::Choose(request);
  if (!name.isEmpty())
    ui_->filename_lineedit->setText(name);
}

void SaveAsDialog::on_lowest_note_spinbox_valueChanged(int key) {
  // Each bound follows the other box's value, so moving it never changes that value and the two
  // handlers never nest; try_lock keeps a nested call from hanging all the same.
  std::unique_lock<std::mutex> lock(range_mutex_, std::try_to_lock);
  if (!lock.owns_lock())
    return;
  const int k = std::clamp(key, 1, Keyboard::kKeyCount);
  // Both ends count, so a distance of 11 makes 12 keys: a lowest key of 40 allows 51 and up. Near
  // the top the bound stops at the last key.
  ui_->highest_note_spinbox->setMinimum(std::min(k + min_range_span_, Keyboard::kKeyCount));
  UpdateCustomRangeLabels();
}

void SaveAsDialog::on_highest_note_spinbox_valueChanged(int key) {
  std::unique_lock<std::mutex> lock(range_mutex_, std::try_to_lock);
  if (!lock.owns_lock())
    return;
  const int k = std::clamp(key, 1, Keyboard::kKeyCount);
  // The mirror image: a highest key of 51 allows a lowest of up to 40. At 12 or below only key 1
  // remains.
  ui_->lowest_note_spinbox->setMaximum(k > min_range_span_ ? k - min_range_span_ : 1);
  UpdateCustomRangeLabels();
}

// Both boxes must hold at least 1, since the value less one is the index into key_names_.
void SaveAsDialog::UpdateCustomRangeLabels() {
  ui_->lowest_note_label->setText(Keyboard::key_names_[ui_->lowest_note_spinbox->value() - 1]);
  ui_->highest_note_label->setText(Keyboard::key_names_[ui_->highest_note_spinbox->value() - 1]);
}

void SaveAsDialog::on_treble_start_spinbox_valueChanged(int key) {
  ui_->treble_start_label->setText(Keyboard::key_names_[std::clamp(key, 1, 88) - 1]);
}

// The start key matters when notes are split between two clefs. Its value is still written to the
// options while the box is disabled.
void SaveAsDialog::on_bass_and_treble_checkbox_toggled(bool on) {
  ui_->treble_start_spinbox->setEnabled(on);
}

void SaveAsDialog::on_constant_volume_checkbox_stateChanged(int state) {
  ui_->constant_volume_spinbox->setEnabled(state != Qt::Unchecked);
}

// Resets the clef, range and shift widgets; title, format, file name and smallest note keep their
// values. The job changes only on acceptance.
void SaveAsDialog::on_reset_button_clicked() {
  ui_->bass_and_treble_checkbox->setChecked(true);
  ui_->move_within_range_radio_button->setChecked(true);
  ui_->octave_shift_spinbox->setValue(0);
  ui_->semitone_shift_spinbox->setValue(0);
  ui_->lowest_note_spinbox->setValue(1);
  ui_->highest_note_spinbox->setValue(Keyboard::kKeyCount);
  ui_->make_default_checkbox->setChecked(false);
  ui_->treble_start_spinbox->setValue(40);
}
