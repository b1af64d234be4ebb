#pragma once

#include <QPixmap>
#include <QPointer>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "DisplayItems.h"
#include "PlotsScene.h"

struct Beat;
class BeatGraphicsItem;
class ColorMap;
class QGraphicsItem;
class QGraphicsRectItem;
class QPropertyAnimation;
class Spectrogram;
class TranscriptionJob;
struct InteractiveNote;
struct Note;

namespace internal {

// Draws the central picture of the editor: the spectrogram and everything over it, in ten layers
// (display::SceneItems) with their own z value, visibility and opacity. Scene coordinates: time
// along x, 0 at the shown spectrogram's first frame; pitch along y, high notes up, height_ at the
// bottom edge of bin 0. Keys are 0..87 (A0 = 0), possibly fractional; times in seconds.
//
// GUI thread only, under the controller's lock. The scene owns every item; the per-layer lists
// only name them, and each redraw of a layer deletes its old items first.
class PlotsManager {
 public:
  // `empty` is shown while no spectrogram is set; the caller keeps it alive.
  explicit PlotsManager(const Spectrogram& empty);
  ~PlotsManager();
  PlotsManager(const PlotsManager&) = delete;
  PlotsManager& operator=(const PlotsManager&) = delete;

  // Colours the spectrogram into tiles of at most 3640 frames each (3640 x the largest zoom of
  // 9 pixels stays below the 32767-pixel limit of a pixmap), each as wide as its frames and as
  // high as the bin count, bin 0 in the bottom row. Then shows that spectrogram, which the
  // caller keeps alive while it is shown. An allocation failure propagates, leaving the shown
  // spectrogram as it was.
  void Set(const Spectrogram& spectrogram, const ColorMap& color_map);

  // Layers.
  void UpdateGraphic(display::SceneItems layer, QGraphicsItem* item);
  void SetVisible(display::SceneItems layer, bool visible);
  void SetOpacity(display::SceneItems layer, double opacity);
  void SetMode(display::DisplayModes mode);

  // Lays the scene out `height` x `width` pixels (bins x pixels per bin, frames x pixels per
  // frame) with 100 pixels of margin beyond the time range (seconds), and redraws every layer.
  // Nothing is drawn while no spectrogram is shown or either pixel scale is not positive.
  void DrawScene(int height, int width, bool time_vertical, const std::pair<double, double>& range);

  // Conversions. All give 0 while no spectrogram is shown or the scene has no size, except
  // KeyIndex, which computes from the shown (possibly empty) spectrogram. Indices are clamped.
  double SceneX(double seconds) const;
  double SceneY(double key) const;
  int TimeIndex(double x) const;       // nearest frame
  int FrequencyIndex(double y) const;  // bin under y
  double TimeValue(double x) const;    // seconds, not clamped
  double FrequencyValue(double y) const;
  double Amplitude(double x, double y) const;
  int KeyIndex(double y) const;  // nearest key, 0..87

  void DrawSpectrograms();
  void DrawNoteLines();
  // The job is being closed: every item goes, the empty spectrogram is shown again. The tiles,
  // the layer tables, the mode and the mouse position stay.
  void Clear();

  // Notes and candidates (confirmed notes glow, candidates do not). Every note image belongs to
  // exactly one note or candidate of the job, through its item_.
  void DrawNotes();
  void UnDrawNotes();
  void DrawNote(InteractiveNote* note, bool is_candidate);
  void UnDrawNote(InteractiveNote* note);
  void PositionAndRotateNote(InteractiveNote* note);
  void PositionAndRotateNotes();
  // Editing; nothing happens unless the job allows note editing.
  void AddNote(const Note& note, bool is_candidate);
  // Erases the note's entry: `note` must not be used afterwards.
  void RemoveNote(InteractiveNote* note);
  // Removes the note at exactly (time, key), or adds one there; true when one was added.
  bool TryToggleNote(double time, int key);
  // Shows the best-scored share `fraction` (0..1) of the candidates; returns the score of the
  // last one shown, 0 when none is.
  double SetCandidateThreshold(double fraction);

  // Ten short lines over the mouse at the first ten harmonics of its pitch.
  void DrawHarmonicLines();
  void PositionHarmonicLines(double x, double y);
  void HideHarmonicLines();

  // Beat markers, band over the selected beat, selection and playback line.
  void DrawBeats();
  BeatGraphicsItem* MatchingBeat(QGraphicsItem* item) const;
  void DrawBeatHighlight();
  void DrawSelection();
  void DrawPlaybackLine();
  // Glides the playback line from from_ms to stop_ms (milliseconds of the job's time axis) at
  // the playback rate.
  void ShowPlaybackLine(qint64 from_ms, qint64 stop_ms, double rate);

  PlotsScene scene_;               // first: the controller hands it to the plots view
  double selection_start_ = -1.0;  // seconds; -1, -1 = none
  double selection_stop_ = -1.0;
  Beat* selected_beat_ = nullptr;  // not owned
  double max_pixels_per_unit_ = 9.0;
  int height_ = 0;
  display::DisplayModes mode_ = display::kNoteMode;
  double harmonic_line_length_ = 60.0;
  double mouse_x_ = 0.0;
  double mouse_y_ = 0.0;
  bool spectrogram_shown_ = false;
  const Spectrogram* spectrogram_ = nullptr;        // not owned
  const Spectrogram* empty_spectrogram_ = nullptr;  // not owned
  double key_offset_ = 0.0;                         // bin coordinate of the centre of A0
  double candidate_fraction_ = 0.0;
  int width_ = 0;
  int scene_left_ = 0;
  int scene_right_ = 0;
  bool time_vertical_ = false;
  double pixels_per_bin_ = 1.0;
  double pixels_per_frame_ = 1.0;
  QPixmap glowing_note_;
  QPixmap non_glowing_note_;
  std::vector<QPixmap> tiles_;
  std::vector<int> tile_first_frames_;
  std::vector<QGraphicsItem*> background_items_;
  std::vector<QGraphicsItem*> tile_items_;
  std::vector<QGraphicsItem*> key_line_items_;
  std::vector<QGraphicsItem*> harmonic_line_items_;
  std::vector<QGraphicsItem*> beat_items_;
  std::vector<QGraphicsItem*> beat_highlight_items_;
  std::vector<QGraphicsItem*> playback_line_items_;
  std::vector<QGraphicsItem*> selection_items_;
  // Owned; deleted by Clear, the next ShowPlaybackLine and the destructor.
  QPointer<QPropertyAnimation> playback_animation_;
  const std::vector<display::SceneItems> all_items_ = {
      display::kBackground,     display::kSpectrogram, display::kNoteLines,
      display::kCandidateNotes, display::kNotes,       display::kHarmonicLines,
      display::kPlaybackLine,   display::kSelection,   display::kBeats,
      display::kBeatHighlight};
  std::map<display::SceneItems, int> z_values_;
  std::map<display::SceneItems, bool> visible_;
  std::map<display::SceneItems, double> opacities_;
  std::shared_ptr<TranscriptionJob> job_;
  // Indices into the job's candidates, best score first. The job's own list keeps its order (it
  // is saved as it is), and indices stay valid when the list grows.
  std::vector<size_t> candidate_order_;

 private:
  bool Drawable() const;  // a spectrogram shown, both pixel scales positive
  bool JobNotesDrawn() const;
  void DeleteItems(std::vector<QGraphicsItem*>* items);
};

}  // namespace internal
