#pragma once

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <memory>

#include "Messages.h"
#include "ServerSettings.h"
#include "SheetMusicOptions.h"

// The user's settings for the whole run: read once from the INI settings file, changed in memory
// by the dialogs and written back when the object goes away. Each member carries the name of
// its key in the file. A value that is missing, does not convert or lies outside its range loads
// as its default. Owned and changed on the GUI thread.
class Preferences {
 public:
  explicit Preferences(const QString& ini_path);
  ~Preferences();  // saves
  Preferences(const Preferences&) = delete;
  Preferences& operator=(const Preferences&) = delete;

  // Writes every member (except the older, read-only viewer key) and flushes the file. Returns
  // false when the file could not be written.
  bool Save();

  // The default notation program: the first of mscore3, musescore3, mscore and musescore found on
  // PATH; empty when none is installed.
  static QString FindNotationProgram();
  // The largest thread count the settings accept: the ideal thread count, or 6 when Qt reports
  // none.
  static int MaxThreadCount();

  bool check_for_updates_on_open = true;
  bool open_sheet_music_after_processing = true;
  bool send_usage_information = true;
  // Show sheet music in the built-in viewer; defaults to true when external_viewer_path names no
  // existing file.
  bool use_internal_viewer = true;
  int thread_count = 1;  // worker threads for each new job, 1..MaxThreadCount()
  QString default_song_folder;
  QString default_save_folder;
  QString default_export_folder;
  QString external_viewer_path;
  SheetMusicOptions sheet_music_options;
  Messages::Language language = Messages::kEnglish;  // always English after loading
  bool show_note_lines = true;
  bool show_measure_lines = true;
  int color_map_idx = 0;  // 0 rainbow, 1 monochrome
  bool mouse_harmonic_lines = true;
  bool time_vertical = false;
  int volume = 75;  // music volume slider, 0..100
  bool show_keyboard = true;
  bool show_timeline = true;
  bool show_notes = true;
  QByteArray mainWindowGeometry;
  QByteArray mainWindowState;
  QByteArray viewer_geometry;
  bool show_candidates = true;
  int candidates_threshold = 20;  // candidate slider, -1..100
  bool show_spectrogram = true;
  int spectrogram_opacity = 100;                // opacity slider, 5..100
  int note_volume = 75;                         // note volume slider, 0..100
  int playback_type = 0;                        // playback region item, 0..2
  QString showed_new_in_version;                // release-notes text last shown
  QString save_format = QStringLiteral("xml");  // "xml", "icdt", "mid", "csv" or "pdf"
  // The [server] group: read here, never written, so Save leaves it as the user wrote it.
  ServerSettings server;

 private:
  void Load();
  // A file that holds the server's key or IV is kept readable by its owner only.
  void ProtectIfSecret();

  std::unique_ptr<QSettings> settings_;
};
