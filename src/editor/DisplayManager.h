#pragma once

#include <QObject>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "ColorMap.h"
#include "DisplayItems.h"
#include "KeyboardManager.h"
#include "PlotsManager.h"
#include "TimelineManager.h"
#include "core/Messages.h"
#include "core/Spectrogram.h"

class PlotsGraphicsView;
class QSpacerItem;
class SideGraphicsView;
class TranscriptionJob;
struct Beat;
struct InteractiveNote;

// The controller of the spectrogram and note editor: owns the three scenes, turns the zoom
// fractions and the viewport into pixel scales, lays the views out for either orientation (time
// along x, or time running upwards), keeps the side views in step with the plots view, and
// turns mouse gestures into edits of the job. The main window talks to the editor only through
// it. GUI thread only; the operations that take mutex_ say so.
//
// Keys are key indices 0..87 (A0 = 0); times are seconds; x and y are scene pixels of the scene
// that sent an event.
class DisplayManager : public QObject {
  Q_OBJECT
 public:
  // The views and the spacer belong to the window; the controller shows its scenes in them.
  DisplayManager(PlotsGraphicsView* plots_view, SideGraphicsView* horizontal_side_view,
                 SideGraphicsView* vertical_side_view, QSpacerItem* spacer);
  ~DisplayManager() override;

  void SetCurrentJob(std::shared_ptr<TranscriptionJob> job);
  // Shows a spectrogram of the job (kept alive by the caller while shown) through a colour map.
  // Running out of memory emits Message(kOutOfMemory) and leaves the controller usable.
  void ShowSpectrogram(const Spectrogram& spectrogram, const ColorMap& color_map);
  // Forgets the job and the spectrogram and shows the empty geometry.
  void Clear();
  // Recomputes the pixel scales from the zoom fractions and the viewport and redraws everything.
  void EnforceMinZoomAndDraw();
  // The zoom fraction (0..1) that gives pixels_per_unit along the viewport's height (vertical)
  // or width.
  double ZoomFactorForZoom(double pixels_per_unit, bool vertical);
  // Zoom fractions along the screen's axes: the time axis or the frequency axis by orientation.
  void SetHorizontalZoom(double fraction);
  void SetVerticalZoom(double fraction);
  void SetTimeVertical(bool vertical);
  // Visible part of the plots scene: left and right in scene x, bottom and top measured upwards
  // from the low end of the frequency axis.
  std::array<double, 4> DisplayedSceneBounds();
  // The selection when there is one, else the visible time span; (0, 0) without a spectrogram.
  void DisplayedTimeRange(double* start, double* stop);
  void ScrollSideViews();
  void SetVisible(display::SceneItems item, bool visible);
  void SetOpacity(display::SceneItems item, double opacity);
  void SetMode(display::DisplayModes mode);
  void DrawNotes();
  double SetCandidateThreshold(double fraction);
  // From PlaybackManager::PositionChanged (queued): the line runs 80 ms behind the position and
  // the view follows it when it leaves the visible span.
  void ShowPlaybackLine(qint64 position_ms, qint64 stop_ms, double rate);
  // Valid for the controller's life; the maps never change.
  const std::vector<ColorMap>& GetColorMaps();
  void RedrawBeats();
  // After a change of the beats' fields: re-analyses, redraws, BeatSelected, unsaved.
  void UpdateBeats();
  void HideHarmonicLines();

  // Mouse gestures (connected to the scenes' signals).
  void PlotsMouseDown(double x, double y, Qt::MouseButton button);
  void PlotsMouseMove(double x, double y);
  void PlotsMouseUp(double x, double y, Qt::MouseButton button);
  void KeyboardMouseMove(double x, double y);
  void KeyboardClick(double x, double y, Qt::MouseButton button);
  void TimelineMouseDown(double x, double y, Qt::MouseButton button);
  void TimelineMouseMove(double x, double y);
  void TimelineMouseUp(double x, double y, Qt::MouseButton button);
  void MouseMove(double x, double y, bool frequency_only, bool time_only);
  // A confirmed note at the edit time nearest `time` with score `probability`.
  void AddNote(int key, double time, double probability);
  // Erases the note's entry: `note` must not be used afterwards.
  void RemoveNote(InteractiveNote* note);
  void PlayNote(int key);
  // The beat whose marker is within 15 pixels of x, in measure mode; null otherwise.
  Beat* MatchingBeat(double x, double y);
  void MoveBeat(double x, double y, Beat* beat);
  // Selects from the press to x when that spans at least the left-click tolerance, else clears
  // the selection; true when a range is selected.
  bool UpdateSelection(double x);

  // Measure restructuring (the beat panel), each on the job's current measures and only while
  // the job may be edited. Beats before the first downbeat stay as and where they are.
  // Re-divides the run of measures from the one that `beat` starts, up to the first measure of
  // another time signature, into `beats_per_measure` even beats.
  void ChangeBeatsPerMeasure(int beats_per_measure, Beat* beat);
  // Inserts a beat half-way after every beat of the measure that `beat` starts (and, with all,
  // of every later measure): each becomes two measures of the same beat count.
  void DoubleMeasures(bool all, Beat* beat);
  // Merges measure MeasureIndex(beat) + offset into the one before it (and, with all, every
  // second later measure into its predecessor), the kept measure stretched over both.
  void HalveMeasures(bool all, int offset, Beat* beat);

  // The edit time nearest t (of two equally near, the later); false without edit times.
  static bool NearestEditTime(const std::vector<double>& edit_times, double t, double* nearest);

 signals:
  void PlayNoteSignal(int key_idx);
  void DisplayCoords(double frequency, double time_value, double amplitude, int closest_key_idx,
                     bool time_only, bool frequency_only);
  void SelectedRegion();
  void Message(Messages::Message message, QString additional = QString());
  void KeyboardRightClick(int key_idx);
  void BeatSelected();

 public:
  // First, so that it exists before the plots manager that keeps its address.
  Spectrogram empty_spectrogram_;
  internal::KeyboardManager keyboard_manager_;
  internal::TimelineManager timeline_manager_;
  internal::PlotsManager plots_manager_;
  PlotsGraphicsView* plots_view_;
  SideGraphicsView* horizontal_side_view_;
  SideGraphicsView* vertical_side_view_;
  QSpacerItem* spacer_;
  display::DisplayModes mode_ = display::kNoteMode;
  const Spectrogram* shown_spectrogram_ = nullptr;
  double time_bounds_start_ = 0.0;  // seconds; both 0 = unset
  double time_bounds_end_ = 0.0;
  std::recursive_mutex mutex_;
  bool time_vertical_ = false;
  double time_zoom_ = 0.0;
  double frequency_zoom_ = 0.0;
  double pixels_per_bin_ = 1.0;
  double pixels_per_frame_ = 1.0;
  int num_frames_ = 0;
  int num_bins_ = 0;
  double time_extent_ = 0.0;       // pixels
  double frequency_extent_ = 0.0;  // pixels
  std::vector<ColorMap> color_maps_;
  bool keyboard_visible_ = true;
  bool timeline_visible_ = true;
  std::shared_ptr<TranscriptionJob> job_;
  int press_x_ = -1;  // -1 = no press
  int press_y_ = -1;
  int press_button_ = 0;
  bool had_selection_at_press_ = false;
  bool beat_moved_ = false;
  Beat* dragged_beat_ = nullptr;
  bool beat_drag_started_ = false;
  int left_click_tolerance_ = 10;
  int right_click_tolerance_ = 15;
  // Test seam: runs before a spectrogram's tiles are built, so that a test can make that step
  // run out of memory.
  std::function<void()> before_tiles_;

 private:
  SideGraphicsView* KeyboardView() const;
  SideGraphicsView* TimelineView() const;
  std::pair<double, double> SceneTimeRange();
  void SetCursor(Qt::CursorShape shape);
  bool RestructuringAllowed(Beat* beat) const;
  // The time bound after the last beat, or, while it is unset, the last beat plus the last
  // interval.
  double TimeAfterLastBeat() const;
  std::vector<Beat> PickupBeats() const;
  // Puts the rebuilt list in place, selects its beat at `selected`, re-analyses and redraws.
  void FinishRestructuring(std::vector<Beat> beats, int selected);
  // trunc(v), clamped so that converting any extent or coordinate is defined.
  static int Truncated(double v);
  // The spacer beside the horizontal side view matches the vertical side view's width.
  void UpdateSpacer();
};
