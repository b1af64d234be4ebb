/*
 * Keeps the program's settings in an INI file and mirrors them in plain fields. The constructor
 * loads every field through Reader, which replaces unusable values by defaults, and the destructor
 * saves them again. Rules that involve two fields are checked in Load after the single reads. Both
 * loading at construction and saving end in ProtectIfSecret, which narrows the file's permissions
 * when it holds key material.
 */
#include "Preferences.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>
#include <QThread>
#include <algorithm>

namespace {

// Keys are read one at a time; a value that is missing, of the wrong form or out of range gives
// the default, so a damaged settings file can never put a value into the program that no dialog
// could have set.
class Reader {
 public:
  // Keeps only a reference, so the settings object must outlive the reader.
  explicit Reader(const QSettings& settings) : settings_(settings) {}

  // Values read from an INI file arrive as text, while one set in this session can still be a real
  // bool, so both forms are accepted. " TRUE " and "1" give true; "yes" gives the fallback.
  bool Bool(const char* key, bool fallback) const {
    const QVariant v = settings_.value(QLatin1String(key));
    if (v.type() == QVariant::Bool)
      return v.toBool();
    if (v.type() != QVariant::String)
      return fallback;
    const QString text = v.toString().trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("1"))
      return true;
    if (text == QLatin1String("false") || text == QLatin1String("0"))
      return false;
    return fallback;
  }

  int Int(const char* key, int fallback, int lowest, int highest) const {
    const QVariant v = settings_.value(QLatin1String(key));
    if (v.type() != QVariant::Int && v.type() != QVariant::String)
      return fallback;
    bool ok = false;
    const int value = v.type() == QVariant::Int ? v.toInt(&ok) : v.toString().trimmed().toInt(&ok);
    // A number out of range is not moved to the nearest limit: a volume of 130 with limits 0 to
    // 100 gives the fallback 75, not 100. Text that isn't a whole number leaves ok false and ends
    // the same way.
    return ok && value >= lowest && value <= highest ? value : fallback;
  }

  // A list (an unescaped comma in the file) is not a text.
  QString String(const char* key, const QString& fallback) const {
    const QVariant v = settings_.value(QLatin1String(key));
    return v.type() == QVariant::String ? v.toString() : fallback;
  }

  QByteArray Bytes(const char* key) const {
    const QVariant v = settings_.value(QLatin1String(key));
    // Accepts both the byte array form that QSettings writes and plain text; a missing or other
    // value gives an empty array.
    return v.type() == QVariant::ByteArray || v.type() == QVariant::String ? v.toByteArray()
                                                                           : QByteArray();
  }

 private:
  const QSettings& settings_;
};

bool NamesExistingFile(const QString& path) {
  return !path.isEmpty() && QFileInfo::exists(path);
}

const char* const kSaveFormats[] = {"xml", "icdt", "mid", "csv", "pdf"};
// These are counts, so the highest index Load accepts is one less: 1 for the color map and 2 for
// the playback type.
constexpr int kColorMapCount = 2;
constexpr int kPlaybackTypeCount = 3;

}  // namespace

// Permissions are set right after loading, so a file that already holds the keys is covered before
// the first save.
Preferences::Preferences(const QString& ini_path)
    : settings_(std::make_unique<QSettings>(ini_path, QSettings::IniFormat)) {
  Load();
  ProtectIfSecret();
}

Preferences::~Preferences() {
  // Writes whatever changed since the last explicit Save. The result is dropped, as there is
  // nobody left to report it to.
  Save();
}

QString Preferences::FindNotationProgram() {
  // The order is the preference: the first name found on the search path wins, so the names with a
  // version come before the general ones.
  for (const char* name : {"mscore3", "musescore3", "mscore", "musescore"}) {
    const QString path = QStandardPaths::findExecutable(QLatin1String(name));
    if (!path.isEmpty())
      return path;
  }
  return QString();
}

int Preferences::MaxThreadCount() {
  const int ideal = QThread::idealThreadCount();
  // A count of zero or less becomes 6, so the result is at least 1 and the range from 1 to this
  // value, used by Load, is never empty.
  return ideal > 0 ? ideal : 6;
}

void Preferences::Load() {
  const Reader in(*settings_);

  // The older viewer key is only read, never written, so an old file keeps it.
  QString viewer_default = in.String("muse_score_path", QString());
  // The stored older path counts only while its file exists. If no installed program is found
  // either, the stale path stays as the default.
  if (!NamesExistingFile(viewer_default)) {
    const QString installed = FindNotationProgram();
    if (!installed.isEmpty())
      viewer_default = installed;
  }

  const QString home = QDir::homePath();
  default_song_folder = in.String("default_song_folder", home);
  default_save_folder = in.String("default_save_folder", home);
  default_export_folder = in.String("default_export_folder", home);

  // The internal-viewer default is decided on the stored path, before a vanished program is
  // replaced by the one installed now.
  external_viewer_path = in.String("external_viewer_path", viewer_default);
  use_internal_viewer = in.Bool("use_internal_viewer", !NamesExistingFile(external_viewer_path));
  // Runs after use_internal_viewer has been read: a vanished program makes the internal viewer the
  // default, and only then does the path change to the replacement. In the other order the
  // replacement would make the missing program look present.
  if (!NamesExistingFile(external_viewer_path) && !viewer_default.isEmpty())
    external_viewer_path = viewer_default;

  check_for_updates_on_open = in.Bool("check_for_updates_on_open", true);
  open_sheet_music_after_processing = in.Bool("open_sheet_music_after_processing", true);
  send_usage_information = in.Bool("send_usage_information", true);
  const int max_threads = MaxThreadCount();
  // With 8 processors the default is 8, and a stored 16 is refused and also gives 8. If the
  // processor count is unknown and reported as -1, the clamp gives a default of 1, though up to 6
  // may be stored.
  thread_count = in.Int("thread_count", std::clamp(QThread::idealThreadCount(), 1, max_threads), 1,
                        max_threads);

  // A separate untouched copy, because the defaults are needed again below when a pair of values
  // is rejected as a whole.
  const SheetMusicOptions defaults;
  sheet_music_options = defaults;
  // The export dialog offers both staffs, treble only or bass only; no staff at all is not a
  // choice.
  sheet_music_options.use_treble_clef = in.Bool("use_treble_clef", defaults.use_treble_clef);
  sheet_music_options.use_bass_clef = in.Bool("use_bass_clef", defaults.use_bass_clef);
  // Each flag can be valid alone while the pair is not, so both go back to their defaults
  // together.
  if (!sheet_music_options.use_treble_clef && !sheet_music_options.use_bass_clef) {
    sheet_music_options.use_treble_clef = defaults.use_treble_clef;
    sheet_music_options.use_bass_clef = defaults.use_bass_clef;
  }
  sheet_music_options.lowest_note_idx = in.Int("lowest_note_idx", defaults.lowest_note_idx, 0, 87);
  sheet_music_options.highest_note_idx =
      in.Int("highest_note_idx", defaults.highest_note_idx, 0, 87);
  // Both limits may lie within 0-87 and still cross, such as lowest 60 with highest 40. Replacing
  // only one could leave it crossing the other, so both are reset. Equal limits are kept and mean
  // a range of one note.
  if (sheet_music_options.lowest_note_idx > sheet_music_options.highest_note_idx) {
    sheet_music_options.lowest_note_idx = defaults.lowest_note_idx;
    sheet_music_options.highest_note_idx = defaults.highest_note_idx;
  }
  sheet_music_options.remove_notes_outside_range =
      in.Bool("remove_notes_outside_range", defaults.remove_notes_outside_range);

  language = Messages::kEnglish;  // the only language there is, whatever the file holds
  show_note_lines = in.Bool("show_note_lines", true);
  show_measure_lines = in.Bool("show_measure_lines", true);
  color_map_idx = in.Int("color_map_idx", 0, 0, kColorMapCount - 1);
  mouse_harmonic_lines = in.Bool("mouse_harmonic_lines", true);
  time_vertical = in.Bool("time_vertical", false);
  volume = in.Int("volume", 75, 0, 100);
  show_keyboard = in.Bool("show_keyboard", true);
  show_timeline = in.Bool("show_timeline", true);
  show_notes = in.Bool("show_notes", true);
  mainWindowGeometry = in.Bytes("mainWindowGeometry");
  mainWindowState = in.Bytes("mainWindowState");
  viewer_geometry = in.Bytes("viewer_geometry");
  show_candidates = in.Bool("show_candidates", true);
  candidates_threshold = in.Int("candidates_threshold", 20, -1, 100);
  show_spectrogram = in.Bool("show_spectrogram", true);
  spectrogram_opacity = in.Int("spectrogram_opacity", 100, 5, 100);
  note_volume = in.Int("note_volume", 75, 0, 100);
  playback_type = in.Int("playback_type", 0, 0, kPlaybackTypeCount - 1);
  showed_new_in_version = in.String("showed_new_in_version", QString());
  server = ServerSettings::Read(*settings_);
  const QString format = in.String("save_format", QStringLiteral("xml"));
  save_format = QStringLiteral("xml");
  // The stored format is taken only if it matches a known one exactly, including case: "pdf" is
  // kept, while "PDF" or an unknown name leaves "xml".
  for (const char* known : kSaveFormats) {
    if (format == QLatin1String(known))
      save_format = format;
  }
}

// Writes the fields under the same key names that Load reads, so a renamed key must be changed in
// both places or the setting falls back to its default. The server settings are not written here
// and stay in the store as they are.
bool Preferences::Save() {
  QSettings& out = *settings_;
  out.setValue(QStringLiteral("default_song_folder"), default_song_folder);
  out.setValue(QStringLiteral("default_save_folder"), default_save_folder);
  out.setValue(QStringLiteral("default_export_folder"), default_export_folder);
  out.setValue(QStringLiteral("external_viewer_path"), external_viewer_path);
  out.setValue(QStringLiteral("use_internal_viewer"), use_internal_viewer);
  out.setValue(QStringLiteral("check_for_updates_on_open"), check_for_updates_on_open);
  out.setValue(QStringLiteral("open_sheet_music_after_processing"),
               open_sheet_music_after_processing);
  out.setValue(QStringLiteral("send_usage_information"), send_usage_information);
  out.setValue(QStringLiteral("thread_count"), thread_count);
  out.setValue(QStringLiteral("use_bass_clef"), sheet_music_options.use_bass_clef);
  out.setValue(QStringLiteral("use_treble_clef"), sheet_music_options.use_treble_clef);
  out.setValue(QStringLiteral("lowest_note_idx"), sheet_music_options.lowest_note_idx);
  out.setValue(QStringLiteral("highest_note_idx"), sheet_music_options.highest_note_idx);
  out.setValue(QStringLiteral("remove_notes_outside_range"),
               sheet_music_options.remove_notes_outside_range);
  out.setValue(QStringLiteral("language"), static_cast<int>(language));
  out.setValue(QStringLiteral("show_note_lines"), show_note_lines);
  out.setValue(QStringLiteral("show_measure_lines"), show_measure_lines);
  out.setValue(QStringLiteral("color_map_idx"), color_map_idx);
  out.setValue(QStringLiteral("mouse_harmonic_lines"), mouse_harmonic_lines);
  out.setValue(QStringLiteral("time_vertical"), time_vertical);
  out.setValue(QStringLiteral("volume"), volume);
  out.setValue(QStringLiteral("show_keyboard"), show_keyboard);
  out.setValue(QStringLiteral("show_timeline"), show_timeline);
  out.setValue(QStringLiteral("show_notes"), show_notes);
  out.setValue(QStringLiteral("mainWindowGeometry"), mainWindowGeometry);
  out.setValue(QStringLiteral("mainWindowState"), mainWindowState);
  out.setValue(QStringLiteral("viewer_geometry"), viewer_geometry);
  out.setValue(QStringLiteral("show_candidates"), show_candidates);
  out.setValue(QStringLiteral("candidates_threshold"), candidates_threshold);
  out.setValue(QStringLiteral("show_spectrogram"), show_spectrogram);
  out.setValue(QStringLiteral("spectrogram_opacity"), spectrogram_opacity);
  out.setValue(QStringLiteral("note_volume"), note_volume);
  out.setValue(QStringLiteral("playback_type"), playback_type);
  out.setValue(QStringLiteral("showed_new_in_version"), showed_new_in_version);
  out.setValue(QStringLiteral("save_format"), save_format);
  // setValue only changes the values in memory; sync writes them out. It comes before the
  // permissions, because it may be what creates the file, and before the status, which would
  // otherwise miss a write error.
  out.sync();
  ProtectIfSecret();
  return out.status() == QSettings::NoError;
}

void Preferences::ProtectIfSecret() {
  const QString path = settings_->fileName();
  // Either key is enough to restrict the file to reading and writing by its owner. A file with
  // neither keeps its permissions.
  if (!settings_->contains(QStringLiteral("server/aes_key")) &&
      !settings_->contains(QStringLiteral("server/aes_iv")))
    return;
  // The keys can be known to the settings object before any file has been written, so the file is
  // checked first.
  if (QFileInfo::exists(path))
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}
