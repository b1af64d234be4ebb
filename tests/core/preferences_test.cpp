/*
 * Checks how Preferences loads, validates and writes its settings file, with each test working in
 * its own temporary folder. A test usually puts text into the ini file, builds a Preferences on
 * that path and compares the object with hand-written expectations. Snapshot and Defaults turn a
 * whole state into text under the same keys, and ExpectState compares two such maps. Destroying a
 * Preferences object writes the file, so inner scopes mark the moment when the file can be
 * inspected. PATH is shared by the whole process and decides which notation program is found, so
 * the fixture replaces it for each test and restores it afterwards.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <map>

#include "core/Preferences.h"

namespace {

// Every member as text, keyed by its settings-file key, so whole states compare in one step.
std::map<QString, QString> Snapshot(const Preferences& p) {
  // The sheet-music options sit in a nested record but go into the same flat map as the rest,
  // including those that the file does not store. A new member has to be added here and in
  // Defaults together, or the size check in ExpectState fails.
  const SheetMusicOptions& o = p.sheet_music_options;
  auto b = [](bool v) { return QString(v ? "true" : "false"); };
  auto n = [](int v) { return QString::number(v); };
  // The three window-state byte arrays are shown as hex because they may hold zero or non-text
  // bytes, which would be lost or hard to read in a failure message.
  return {
      {"check_for_updates_on_open", b(p.check_for_updates_on_open)},
      {"open_sheet_music_after_processing", b(p.open_sheet_music_after_processing)},
      {"send_usage_information", b(p.send_usage_information)},
      {"use_internal_viewer", b(p.use_internal_viewer)},
      {"thread_count", n(p.thread_count)},
      {"default_song_folder", p.default_song_folder},
      {"default_save_folder", p.default_save_folder},
      {"default_export_folder", p.default_export_folder},
      {"external_viewer_path", p.external_viewer_path},
      {"use_treble_clef", b(o.use_treble_clef)},
      {"use_bass_clef", b(o.use_bass_clef)},
      {"key_shift", n(o.key_shift)},
      {"octave_shift", n(o.octave_shift)},
      {"semitone_shift", n(o.semitone_shift)},
      {"lowest_note_idx", n(o.lowest_note_idx)},
      {"highest_note_idx", n(o.highest_note_idx)},
      {"treble_start_idx", n(o.treble_start_idx)},
      {"remove_notes_outside_range", b(o.remove_notes_outside_range)},
      {"smallest_note_divisions", n(o.smallest_note_divisions)},
      {"language", n(p.language)},
      {"show_note_lines", b(p.show_note_lines)},
      {"show_measure_lines", b(p.show_measure_lines)},
      {"color_map_idx", n(p.color_map_idx)},
      {"mouse_harmonic_lines", b(p.mouse_harmonic_lines)},
      {"time_vertical", b(p.time_vertical)},
      {"volume", n(p.volume)},
      {"show_keyboard", b(p.show_keyboard)},
      {"show_timeline", b(p.show_timeline)},
      {"show_notes", b(p.show_notes)},
      {"mainWindowGeometry", QString::fromLatin1(p.mainWindowGeometry.toHex())},
      {"mainWindowState", QString::fromLatin1(p.mainWindowState.toHex())},
      {"viewer_geometry", QString::fromLatin1(p.viewer_geometry.toHex())},
      {"show_candidates", b(p.show_candidates)},
      {"candidates_threshold", n(p.candidates_threshold)},
      {"show_spectrogram", b(p.show_spectrogram)},
      {"spectrogram_opacity", n(p.spectrogram_opacity)},
      {"note_volume", n(p.note_volume)},
      {"playback_type", n(p.playback_type)},
      {"showed_new_in_version", p.showed_new_in_version},
      {"save_format", p.save_format},
  };
}

// Every default, written out by hand; the viewer entries hold when no notation program is on
// PATH.
std::map<QString, QString> Defaults() {
  const QString home = QDir::homePath();
  // The expected thread count depends on the machine, so it is computed here. The lower bound of 1
  // keeps it usable if Qt reports no sensible count.
  const int threads = std::max(1, QThread::idealThreadCount());
  return {
      {"check_for_updates_on_open", "true"},
      {"open_sheet_music_after_processing", "true"},
      {"send_usage_information", "true"},
      {"use_internal_viewer", "true"},
      {"thread_count", QString::number(threads)},
      {"default_song_folder", home},
      {"default_save_folder", home},
      {"default_export_folder", home},
      {"external_viewer_path", ""},
      {"use_treble_clef", "true"},
      {"use_bass_clef", "true"},
      {"key_shift", "0"},
      {"octave_shift", "0"},
      {"semitone_shift", "0"},
      {"lowest_note_idx", "0"},
      {"highest_note_idx", "87"},
      {"treble_start_idx", "39"},
      {"remove_notes_outside_range", "false"},
      {"smallest_note_divisions", "4"},
      {"language", "0"},
      {"show_note_lines", "true"},
      {"show_measure_lines", "true"},
      {"color_map_idx", "0"},
      {"mouse_harmonic_lines", "true"},
      {"time_vertical", "false"},
      {"volume", "75"},
      {"show_keyboard", "true"},
      {"show_timeline", "true"},
      {"show_notes", "true"},
      {"mainWindowGeometry", ""},
      {"mainWindowState", ""},
      {"viewer_geometry", ""},
      {"show_candidates", "true"},
      {"candidates_threshold", "20"},
      {"show_spectrogram", "true"},
      {"spectrogram_opacity", "100"},
      {"note_volume", "75"},
      {"playback_type", "0"},
      {"showed_new_in_version", ""},
      {"save_format", "xml"},
  };
}

// Compares two states key by key, so a failure names the key that differs.
void ExpectState(const std::map<QString, QString>& actual,
                 const std::map<QString, QString>& expected, const std::string& context) {
  // Equal sizes plus the lookup of each expected key below prove that both maps have the same
  // keys. A failed ASSERT leaves only this helper, so the calling test carries on after it.
  ASSERT_EQ(actual.size(), expected.size()) << context;
  for (const auto& [key, value] : expected) {
    ASSERT_TRUE(actual.count(key)) << context << ": " << key.toStdString();
    EXPECT_EQ(actual.at(key).toStdString(), value.toStdString())
        << context << ": " << key.toStdString();
  }
}

// The keys of the file; the sheet-music options stored there are five of the record's fields.
const char* const kStoredKeys[] = {
    "default_song_folder",
    "default_save_folder",
    "default_export_folder",
    "external_viewer_path",
    "use_internal_viewer",
    "check_for_updates_on_open",
    "open_sheet_music_after_processing",
    "send_usage_information",
    "thread_count",
    "use_bass_clef",
    "use_treble_clef",
    "lowest_note_idx",
    "highest_note_idx",
    "remove_notes_outside_range",
    "language",
    "show_note_lines",
    "show_measure_lines",
    "color_map_idx",
    "mouse_harmonic_lines",
    "time_vertical",
    "volume",
    "show_keyboard",
    "show_timeline",
    "show_notes",
    "mainWindowGeometry",
    "mainWindowState",
    "viewer_geometry",
    "show_candidates",
    "candidates_threshold",
    "show_spectrogram",
    "spectrogram_opacity",
    "note_volume",
    "playback_type",
    "showed_new_in_version",
    "save_format",
};

// Gives each test an empty temporary folder, a PATH holding just that folder's bin, and the path
// of a settings file that does not exist yet.
class PreferencesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    // The old value must be read before PATH is overwritten below, since TearDown has no other
    // source for it.
    saved_path_ = qgetenv("PATH");
    ASSERT_TRUE(QDir(dir_.path()).mkpath("bin"));
    qputenv("PATH", dir_.filePath("bin").toUtf8());  // no notation program unless a test adds one
    // Only the path is formed here. Neither the data folder nor the file is created, so a test can
    // start without a file or put something else in its place.
    ini_ = dir_.filePath("data/Preferences.ini");
  }
  void TearDown() override { qputenv("PATH", saved_path_); }

  // Replaces the whole settings file. QSettings keeps keys without a group under [General], so a
  // line such as volume=100 is found as plain "volume". The file is closed when f goes out of
  // scope, so the text is on disk before a Preferences reads it.
  void WriteIni(const QByteArray& text) {
    QDir(dir_.path()).mkpath("data");
    QFile f(ini_);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("[General]\n" + text);
  }
  // Creates a small script and returns its full path. The parent folder must already exist: SetUp
  // makes bin, other folders are up to the test. EXPECT is used because ASSERT cannot appear in a
  // function that returns a value.
  QString MakeFile(const QString& relative, bool executable) {
    const QString path = dir_.filePath(relative);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/true\n");
    f.close();
    if (executable)
      f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    return path;
  }

  // Deletes the folder and its contents when the fixture object goes, which happens after TearDown
  // and once per test.
  QTemporaryDir dir_;
  QByteArray saved_path_;
  QString ini_;
};

TEST_F(PreferencesTest, NoFileGivesEveryDefaultAndTheExitWritesThem) {
  QDir(dir_.path()).mkpath("data");
  {
    // The inner scope ends this object's life before the file is examined, because its destruction
    // is what writes the file.
    Preferences prefs(ini_);
    ExpectState(Snapshot(prefs), Defaults(), "state");
    EXPECT_FALSE(QFile::exists(ini_));  // written only when the preferences go away
  }
  ASSERT_TRUE(QFile::exists(ini_));
  QSettings raw(ini_, QSettings::IniFormat);
  QStringList expected_keys;
  for (const char* key : kStoredKeys)
    expected_keys << key;
  // The table above is grouped by topic, while allKeys returns the keys in sorted order, so the
  // lists compare equal only after sorting.
  expected_keys.sort();
  EXPECT_EQ(raw.allKeys(), expected_keys);  // no other key, none of the unstored options
  const auto defaults = Defaults();
  for (const char* key : kStoredKeys) {
    const QVariant v = raw.value(key);
    // QSettings marks byte arrays in the ini text and returns them as such, while numbers and
    // booleans come back as strings. Converting byte arrays to hex matches the form used in
    // Defaults.
    const QString text = v.type() == QVariant::ByteArray
                             ? QString::fromLatin1(v.toByteArray().toHex())
                             : v.toString();
    EXPECT_EQ(text, defaults.at(key)) << key;
  }
  // Reading the written file back gives the same state.
  ExpectState(Snapshot(Preferences(ini_)), Defaults(), "state");
}

// Gives stored members values that differ from their defaults where possible, so a key that was
// not written or not read shows up as a default after reloading. use_bass_clef stays true, since
// turning off both clefs is rejected on loading.
TEST_F(PreferencesTest, ChangedValuesRoundTrip) {
  std::map<QString, QString> changed;
  {
    Preferences prefs(ini_);
    prefs.check_for_updates_on_open = false;
    prefs.open_sheet_music_after_processing = false;
    prefs.send_usage_information = false;
    prefs.use_internal_viewer = false;
    // One thread is valid on every machine. A larger number could exceed the limit of a small one
    // and be replaced on loading. On a single-core machine it equals the default.
    prefs.thread_count = 1;
    // An unquoted comma in an ini value makes QSettings read a list, so this folder name returns
    // whole only if it was escaped when written.
    prefs.default_song_folder = dir_.filePath("songs, with comma");
    prefs.default_save_folder = "/tmp/saved";
    // A leading @ introduces typed values in QSettings files, and = and ; have a meaning in ini
    // syntax. The name must still come back unchanged.
    prefs.default_export_folder = "@odd=name;x";
    // This program need not exist. With nothing on PATH to replace it and use_internal_viewer
    // stored as false, both values have to survive loading.
    prefs.external_viewer_path = "/opt/viewer";
    prefs.sheet_music_options.use_treble_clef = false;
    // Lowest equal to highest is the narrowest range allowed, a single key.
    prefs.sheet_music_options.lowest_note_idx = 40;
    prefs.sheet_music_options.highest_note_idx = 40;
    prefs.sheet_music_options.remove_notes_outside_range = true;
    prefs.show_note_lines = false;
    prefs.show_measure_lines = false;
    prefs.color_map_idx = 1;
    prefs.mouse_harmonic_lines = false;
    prefs.time_vertical = true;
    prefs.volume = 0;
    prefs.show_keyboard = false;
    prefs.show_timeline = false;
    prefs.show_notes = false;
    // The length of 12 is needed because the second byte is zero: three raw bytes and nine
    // characters of text. Without it the array would end after the first byte.
    prefs.mainWindowGeometry = QByteArray("\x01\x00\xff geometry", 12);
    prefs.mainWindowState = QByteArray(300, '\0');
    prefs.viewer_geometry = "v";
    prefs.show_candidates = false;
    prefs.candidates_threshold = -1;
    prefs.show_spectrogram = false;
    prefs.spectrogram_opacity = 5;
    prefs.note_volume = 100;
    prefs.playback_type = 2;
    prefs.showed_new_in_version = QString::fromUtf8("Neu: «Akkorde»\nzweite Zeile");
    prefs.save_format = "pdf";
    // Options that are not stored start at their defaults again.
    prefs.sheet_music_options.key_shift = 5;
    prefs.sheet_music_options.smallest_note_divisions = 8;
    // Taken while key_shift is still 5 and smallest_note_divisions still 8. Neither is stored, so
    // both entries are set back to 0 and 4 below before the reloaded state is compared.
    changed = Snapshot(prefs);
    ASSERT_TRUE(prefs.Save());
  }
  changed["key_shift"] = "0";
  changed["smallest_note_divisions"] = "4";
  ExpectState(Snapshot(Preferences(ini_)), changed, "state");
}

// Each entry is the complete content of a file. The full state is compared, so a bad value must
// fall back without disturbing other settings. Where two lines conflict, as with 50 and 40 for the
// note range, each is valid alone and yet both return to their defaults, 0 and 87.
TEST_F(PreferencesTest, InvalidValuesFallBackToTheirDefaults) {
  const char* const cases[] = {
      "check_for_updates_on_open=banana",
      "send_usage_information=2",
      "show_notes=",
      "thread_count=0",
      "thread_count=-3",
      "thread_count=100000",
      "thread_count=four",
      "thread_count=1,2",
      "lowest_note_idx=-1",
      "lowest_note_idx=88",
      "highest_note_idx=90",
      "lowest_note_idx=50\nhighest_note_idx=40",     // lowest above highest
      "use_treble_clef=false\nuse_bass_clef=false",  // no staff at all
      "color_map_idx=2",
      "color_map_idx=-1",
      "volume=101",
      "volume=-1",
      "note_volume=101",
      "spectrogram_opacity=4",
      "spectrogram_opacity=101",
      "candidates_threshold=-2",
      "candidates_threshold=101",
      "playback_type=3",
      "playback_type=-1",
      "save_format=docx",
      "save_format=XML",
      "language=1",
      "default_song_folder=a, b",
      "showed_new_in_version=x,y",
  };
  for (const char* text : cases) {
    // The file has to be rewritten on each pass, because the previous Preferences stored its full
    // state there when it was destroyed.
    WriteIni(QByteArray(text) + "\n");
    Preferences prefs(ini_);
    ExpectState(Snapshot(prefs), Defaults(), text);
  }
}

// Uses the outermost accepted values, the counterparts of the rejected ones above:
// spectrogram_opacity 5 is kept where 4 is not, and candidates_threshold -1 where -2 is not.
TEST_F(PreferencesTest, BoundaryValuesAreKept) {
  WriteIni(
      "thread_count=1\nlowest_note_idx=87\nhighest_note_idx=87\nvolume=100\ncolor_map_idx=1\n"
      "spectrogram_opacity=5\ncandidates_threshold=-1\nplayback_type=2\nuse_treble_clef=false\n"
      "time_vertical=1\nsave_format=icdt\n");
  Preferences prefs(ini_);
  EXPECT_EQ(prefs.thread_count, 1);
  EXPECT_EQ(prefs.sheet_music_options.lowest_note_idx, 87);
  EXPECT_EQ(prefs.sheet_music_options.highest_note_idx, 87);
  EXPECT_EQ(prefs.volume, 100);
  EXPECT_EQ(prefs.color_map_idx, 1);
  EXPECT_EQ(prefs.spectrogram_opacity, 5);
  EXPECT_EQ(prefs.candidates_threshold, -1);
  EXPECT_EQ(prefs.playback_type, 2);
  EXPECT_FALSE(prefs.sheet_music_options.use_treble_clef);
  // The bass clef is missing from the file and defaults to true, which makes switching off the
  // treble clef alone acceptable.
  EXPECT_TRUE(prefs.sheet_music_options.use_bass_clef);
  // The default is false, so true here proves that the text 1 was read as a boolean.
  EXPECT_TRUE(prefs.time_vertical);
  EXPECT_EQ(prefs.save_format, "icdt");
  // The upper limit is the same number that Defaults expects for thread_count, so a fresh
  // installation uses the maximum.
  EXPECT_EQ(Preferences::MaxThreadCount(), std::max(1, QThread::idealThreadCount()));
}

TEST_F(PreferencesTest, UnreadableFileGivesEveryDefault) {
  QDir(dir_.path()).mkpath("data/Preferences.ini");  // a folder where the file should be
  ExpectState(Snapshot(Preferences(ini_)), Defaults(), "state");
  // The folder must go first, otherwise WriteIni could not open a file of the same name.
  QDir(ini_).removeRecursively();
  // The explicit length of 10 keeps the bytes after the leading zero. They follow the [General]
  // line, so the file starts well and then turns into nonsense.
  WriteIni(QByteArray("\0\xff\xfe[[[=\n\x01\x02", 10));
  ExpectState(Snapshot(Preferences(ini_)), Defaults(), "state");
}

TEST_F(PreferencesTest, LanguageIsAlwaysEnglish) {
  WriteIni("language=1\n");
  {
    Preferences prefs(ini_);
    EXPECT_EQ(prefs.language, Messages::kEnglish);
  }
  // The stored 1 is not merely ignored on loading: destroying the object has overwritten it with
  // 0.
  EXPECT_EQ(QSettings(ini_, QSettings::IniFormat).value("language").toString(), "0");
}

// The winner does not depend on creation order: musescore is made first, yet mscore is chosen.
// With a program found and no file present, the external viewer also becomes the default, unlike
// in Defaults.
TEST_F(PreferencesTest, ViewerDefaultIsTheFirstNotationProgramOnPath) {
  MakeFile("bin/musescore", true);
  const QString mscore = MakeFile("bin/mscore", true);
  MakeFile("bin/mscore3", false);  // not executable: not a program
  EXPECT_EQ(Preferences::FindNotationProgram(), mscore);
  Preferences prefs(ini_);
  EXPECT_EQ(prefs.external_viewer_path, mscore);
  EXPECT_FALSE(prefs.use_internal_viewer);
}

// The order of two loading steps matters. The missing stored path first switches the default to
// the internal viewer, and only then is the path replaced by the program found on PATH. The other
// order would leave the external viewer selected.
TEST_F(PreferencesTest, VanishedViewerIsReplacedAfterChoosingTheInternalOne) {
  const QString program = MakeFile("bin/musescore3", true);
  WriteIni("external_viewer_path=/no/such/viewer\n");
  Preferences prefs(ini_);
  EXPECT_TRUE(prefs.use_internal_viewer);  // decided on the stored, vanished path
  EXPECT_EQ(prefs.external_viewer_path, program);

  // Without any program the vanished path stays as it is.
  QFile::remove(program);
  // The first object is still alive but writes only when destroyed, so it does not disturb this
  // new content before the second object reads it.
  WriteIni("external_viewer_path=/no/such/viewer\nuse_internal_viewer=false\n");
  Preferences stale(ini_);
  EXPECT_EQ(stale.external_viewer_path, "/no/such/viewer");
  EXPECT_FALSE(stale.use_internal_viewer);
}

TEST_F(PreferencesTest, OlderViewerKeyIsReadAndLeftInTheFile) {
  QDir(dir_.path()).mkpath("opt");
  // The opt folder is not on PATH, so this path can reach the preferences only through the older
  // key.
  const QString old_viewer = MakeFile("opt/viewer", true);
  WriteIni("muse_score_path=" + old_viewer.toUtf8() + "\n");
  {
    Preferences prefs(ini_);
    EXPECT_EQ(prefs.external_viewer_path, old_viewer);
    EXPECT_FALSE(prefs.use_internal_viewer);
    // An empty path makes the new key differ from the older one in the written file, which shows
    // that the older key was left alone and not updated along with it.
    prefs.external_viewer_path.clear();
  }
  QSettings raw(ini_, QSettings::IniFormat);
  EXPECT_EQ(raw.value("muse_score_path").toString(), old_viewer);
  EXPECT_EQ(raw.value("external_viewer_path").toString(), "");
  // An older key naming a file that is gone gives way to an installed program.
  const QString program = MakeFile("bin/mscore", true);
  QFile::remove(old_viewer);
  WriteIni("muse_score_path=" + old_viewer.toUtf8() + "\n");
  EXPECT_EQ(Preferences(ini_).external_viewer_path, program);
}

}  // namespace
