// The editor's gestures: selections, clicks, note toggles and beat drags.
#include <QCursor>
#include <algorithm>
#include <cmath>

#include "BeatGraphicsItem.h"
#include "DisplayManager.h"
#include "PlotsGraphicsView.h"
#include "core/TranscriptionJob.h"

namespace {

constexpr double kBeatReach = 15.0;     // pixels either side of a marker
constexpr double kBeatDragStart = 5.0;  // pixels sideways before a held beat moves
// Keep a moved beat 5 % of its neighbours' interval away from each; the second is what
// (1 - 0.9) / 2 gives in double precision.
constexpr double kKeepWeight = 0.9;
constexpr double kMarginWeight = 0.04999999999999999;

}  // namespace

// Expects ascending times: the walk goes on while the next one is no farther away and stops at the
// first that is. For 1.0, 2.0, 3.0 and t = 2.5 it ends at 3.0. An empty list leaves *nearest
// untouched.
bool DisplayManager::NearestEditTime(const std::vector<double>& e, double t, double* nearest) {
  if (e.empty())
    return false;
  size_t i = 1;
  while (i < e.size() && std::fabs(t - e[i]) <= std::fabs(t - e[i - 1]))
    ++i;
  *nearest = e[i - 1];
  return true;
}

void DisplayManager::SetCursor(Qt::CursorShape shape) {
  plots_view_->viewport()->setCursor(shape);
}

// Picks the candidate by time but tests its reach in pixels, so the grab area stays equally wide
// at every zoom. The result points into the job's beat list and is invalid once that list is
// replaced.
Beat* DisplayManager::MatchingBeat(double x, double) {
  if (mode_ != display::kMeasureMode || !job_ || !job_->beats_loaded_ || job_->beats_.empty())
    return nullptr;
  const double t = plots_manager_.TimeValue(x);
  std::vector<Beat>& beats = job_->beats_;
  size_t best = 0;
  while (best + 1 < beats.size() &&
         std::fabs(beats[best + 1].time_ - t) < std::fabs(beats[best].time_ - t))
    ++best;
  Beat* beat = &beats[best];
  return std::fabs(plots_manager_.SceneX(beat->time_) - x) <= kBeatReach ? beat : nullptr;
}

// Works from press_x_, so callers set it before and reset it after this call. While a beat is
// dragged the selection is left alone.
bool DisplayManager::UpdateSelection(double x) {
  internal::PlotsManager& p = plots_manager_;
  if (!p.spectrogram_shown_ || press_x_ == -1 || dragged_beat_ != nullptr)
    return false;
  // After a press at 100 with the tolerance of 10, x = 106 clears the selection and x = 110 makes
  // one. The value -1 in both ends means no selection.
  if (std::fabs(x - press_x_) < left_click_tolerance_) {
    p.selection_start_ = -1.0;
    p.selection_stop_ = -1.0;
    p.SetVisible(display::kSelection, false);
    return false;
  }
  // Ordering the two ends lets a drag to the left still give a start that is not after the stop.
  p.selection_start_ = p.TimeValue(std::min<double>(x, press_x_));
  p.selection_stop_ = p.TimeValue(std::max<double>(x, press_x_));
  p.SetVisible(display::kSelection, true);
  return true;
}

void DisplayManager::PlotsMouseDown(double x, double y, Qt::MouseButton button) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!job_ || job_->locked_)
    return;
  internal::PlotsManager& p = plots_manager_;
  // Must be read before UpdateSelection below clears the selection. PlotsMouseUp uses it so that a
  // click which dismisses a selection plays no note.
  had_selection_at_press_ = p.selection_start_ != -1.0;
  dragged_beat_ = nullptr;
  if (mode_ == display::kMeasureMode) {
    dragged_beat_ = MatchingBeat(x, y);
    if (dragged_beat_ != nullptr) {
      p.selected_beat_ = dragged_beat_;
      SetCursor(Qt::ClosedHandCursor);
      emit BeatSelected();
      p.DrawBeatHighlight();
      p.scene_.update();
    }
  }
  beat_drag_started_ = false;
  beat_moved_ = false;
  press_x_ = Truncated(x);
  press_y_ = Truncated(y);
  press_button_ = button;
  // The pointer is still at the press position, so this clears an earlier selection, unless a beat
  // was grabbed.
  if (button == Qt::LeftButton)
    UpdateSelection(x);
}

// Needs a job, which PlotsMouseMove checks. A downbeat moves between the neighbouring downbeats
// and takes the beats of both adjoining measures along; another beat moves alone between its
// direct neighbours.
void DisplayManager::MoveBeat(double x, double, Beat* beat) {
  job_->SetHasUnsavedChanges(true);
  beat_moved_ = true;
  internal::PlotsManager& p = plots_manager_;
  const BeatsAnalyzer& analyzer = job_->beats_analyzer_;
  const double t = p.TimeValue(x);
  const bool downbeat = beat->number_ == 1;
  const Beat* previous_measure = downbeat ? analyzer.PreviousMeasure(*beat) : nullptr;
  // Beats before the first downbeat belong to no measure, yet the downbeat must stay after them.
  const Beat* lower =
      downbeat && previous_measure != nullptr ? previous_measure : analyzer.PreviousBeat(*beat);
  const Beat* upper = downbeat ? analyzer.NextMeasure(*beat) : analyzer.NextBeat(*beat);
  // Unset bounds (both 0) leave the side limited by the processing region only.
  const bool bounds_unset = time_bounds_start_ == 0.0 && time_bounds_end_ == 0.0;
  const double lo =
      lower != nullptr ? lower->time_ : (bounds_unset ? job_->start_time_ : time_bounds_start_);
  const double hi =
      upper != nullptr ? upper->time_ : (bounds_unset ? job_->stop_time_ : time_bounds_end_);
  const bool first = beat == &job_->beats_.front();
  const bool last = beat == &job_->beats_.back();
  // With neighbours at 1.0 and 2.0 the beat stays within 1.05 and 1.95, so beats can't meet or
  // swap places. The first and last beats have no neighbour on their outer side and may go right
  // up to the bound.
  const double lo_limit = first ? lo : kKeepWeight * lo + kMarginWeight * (lo + hi);
  const double hi_limit = last ? hi : kKeepWeight * hi + kMarginWeight * (lo + hi);
  const double moved = std::min(hi_limit, std::max(lo_limit, t));
  // The old time is the reference for rescaling the other beats, so it is kept before being
  // overwritten.
  const double old = beat->time_;
  beat->time_ = moved;
  if (beat->item_ != nullptr)
    beat->item_->setPos(p.SceneX(moved), 0);

  if (downbeat) {
    // The previous measure is stretched or squeezed over [lo, moved], the beat's own over
    // [moved, hi]. A side of no length stays as it is.
    std::vector<Beat*> others;
    // Without a previous measure, beats ahead of the first downbeat are not rescaled; the nearest
    // of them just serves as the lower limit.
    if (previous_measure != nullptr)
      others = analyzer.Measure(*previous_measure);
    for (Beat* b : analyzer.Measure(*beat)) {
      if (b != beat)
        others.push_back(b);
    }
    for (Beat* b : others) {
      const double time = b->time_;
      // Beats before the old position are scaled against lo, the others against hi. With lo = 0, a
      // downbeat moved from 2 to 3 takes the beat at 1 to 1.5, still half-way, while the one at 0
      // stays.
      const double span = time < old ? lo - old : hi - old;
      if (span == 0.0)
        continue;
      b->time_ = moved + ((time < old ? lo : hi) - moved) * (time - old) / span;
      if (b->item_ != nullptr)
        b->item_->setPos(p.SceneX(b->time_), 0);
    }
  }
  p.DrawBeatHighlight();
  p.scene_.update();
}

// Serves both drags and plain hovering, where the cursor shows what can be grabbed or toggled. The
// calls below may take mutex_ again because it is recursive.
void DisplayManager::PlotsMouseMove(double x, double y) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  internal::PlotsManager& p = plots_manager_;
  if (!p.spectrogram_shown_)
    return;
  if (press_button_ == Qt::LeftButton)
    UpdateSelection(x);
  if (dragged_beat_ != nullptr) {
    SetCursor(Qt::ClosedHandCursor);
    // The flag keeps the beat following the pointer once the threshold was passed, even when it
    // comes back within 5 pixels of the press.
    if (std::fabs(x - press_x_) > kBeatDragStart || beat_drag_started_) {
      beat_drag_started_ = true;
      // Beats move only where notes may be edited: never while the job is processed.
      if (job_ && job_->NoteEditingAllowed())
        MoveBeat(x, y, dragged_beat_);
    }
  } else if (press_button_ == 0 && job_) {
    if (mode_ == display::kMeasureMode) {
      SetCursor(MatchingBeat(x, y) != nullptr ? Qt::OpenHandCursor : Qt::ArrowCursor);
    } else if (job_->notes_loaded_) {
      const double t = p.TimeValue(x);
      double time = 0.0;
      // Notes are looked up by exact edit time and key, so the pointer's time is snapped to an
      // edit time before the lookup.
      const bool over_note = t >= job_->start_time_ && t <= job_->stop_time_ &&
                             NearestEditTime(job_->edit_times_, t, &time) &&
                             job_->notes_.count(std::make_pair(time, p.KeyIndex(y))) > 0;
      SetCursor(over_note ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
  }
  MouseMove(x, y, false, false);
}

void DisplayManager::PlotsMouseUp(double x, double y, Qt::MouseButton button) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  internal::PlotsManager& p = plots_manager_;
  if (!p.spectrogram_shown_)
    return;
  beat_drag_started_ = false;
  // Counts a whole drag as one move, however many mouse events it took.
  if (beat_moved_ && job_) {
    ++job_->beat_move_count_;
    beat_moved_ = false;
  }
  // A release that ends a beat drag returns here, so it neither plays nor toggles a note, and the
  // beat stays selected.
  if (dragged_beat_ != nullptr) {
    dragged_beat_ = nullptr;
    press_button_ = 0;
    press_x_ = -1;
    press_y_ = -1;
    SetCursor(Qt::OpenHandCursor);
    return;
  }
  if (p.selected_beat_ != nullptr) {
    p.selected_beat_ = nullptr;
    emit BeatSelected();
  }
  // The larger of the two offsets decides between click and drag: 12 pixels is too far for a left
  // click but still counts as a right click.
  const double d = std::max(std::fabs(x - press_x_), std::fabs(y - press_y_));
  const int key = p.KeyIndex(y);
  // Press and release must be of the same button; otherwise the gesture is just reset.
  if (button == Qt::LeftButton && press_button_ == Qt::LeftButton) {
    if (d < left_click_tolerance_ && !had_selection_at_press_)
      PlayNote(key);
    // Has to run before press_x_ is reset below, since UpdateSelection returns false without a
    // press.
    if (UpdateSelection(x))
      emit SelectedRegion();
  } else if (button == Qt::RightButton && press_button_ == Qt::RightButton &&
             d < right_click_tolerance_ && job_) {
    const double t = p.TimeValue(x);
    double time = 0.0;
    // A right click outside the job's start and stop times changes nothing, and the key sounds
    // when TryToggleNote returns true.
    if (t >= job_->start_time_ && t <= job_->stop_time_ &&
        NearestEditTime(job_->edit_times_, t, &time) && p.TryToggleNote(time, key))
      PlayNote(key);
  }
  press_x_ = -1;
  press_y_ = -1;
  press_button_ = 0;
}

void DisplayManager::MouseMove(double x, double y, bool frequency_only, bool time_only) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  internal::PlotsManager& p = plots_manager_;
  if (!p.spectrogram_shown_)
    return;
  const double frequency = p.FrequencyValue(y);
  const double time = p.TimeValue(x);
  const double amplitude = p.Amplitude(x, y);
  const int key = p.KeyIndex(y);
  // The harmonic lines need both coordinates, so they stay put when one of them is a placeholder,
  // as with the timeline's y of 0.
  if (!frequency_only && !time_only)
    p.PositionHarmonicLines(x, y);
  // The signal takes time_only before frequency_only, the reverse of this method's parameters.
  emit DisplayCoords(frequency, time, amplitude, key, time_only, frequency_only);
}

void DisplayManager::KeyboardMouseMove(double x, double y) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // The zeros are placeholders: frequency_only is set because a keyboard position has no time.
  emit DisplayCoords(0, 0, 0, keyboard_manager_.KeyIndex(x, y), false, true);
}

void DisplayManager::KeyboardClick(double x, double y, Qt::MouseButton button) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const int key = keyboard_manager_.KeyIndex(x, y);
  if (button == Qt::LeftButton)
    PlayNote(key);
  else if (button == Qt::RightButton)
    emit KeyboardRightClick(key);
}

void DisplayManager::TimelineMouseDown(double x, double, Qt::MouseButton) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!job_)
    return;
  // Set before UpdateSelection, which measures from it. The timeline accepts any button and leaves
  // press_y_ and press_button_ as they are.
  press_x_ = Truncated(x);
  UpdateSelection(x);
}

void DisplayManager::TimelineMouseMove(double x, double) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  UpdateSelection(x);
  MouseMove(x, 0, false, true);
}

void DisplayManager::TimelineMouseUp(double x, double, Qt::MouseButton) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // The range is settled while the press position is still known; SelectedRegion goes out when the
  // pointer moved at least the left-click tolerance.
  if (UpdateSelection(x))
    emit SelectedRegion();
  press_x_ = -1;
}

// The shared path for keyboard clicks, clicks in the plots and toggled notes, so each of them
// highlights the key as well as sending the signal.
void DisplayManager::PlayNote(int key) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  keyboard_manager_.HighlightKey(key);
  emit PlayNoteSignal(key);
}

void DisplayManager::AddNote(int key, double time, double probability) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  double start = 0.0;
  // Without a job or edit times there is nothing to snap to, and no note is added.
  if (!job_ || !NearestEditTime(job_->edit_times_, time, &start))
    return;
  Note note;
  note.key_ = key;
  note.start_ = start;
  // The note starts and ends at the same edit time; no length is worked out here.
  note.end_ = start;
  note.score_ = probability;
  plots_manager_.AddNote(note, false);
  plots_manager_.scene_.update();
}

void DisplayManager::RemoveNote(InteractiveNote* note) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  plots_manager_.RemoveNote(note);
  plots_manager_.scene_.update();
}
