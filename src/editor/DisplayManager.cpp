/*
 * Keeps the plots scene and its two rulers, keyboard and timeline, at the same scale, orientation
 * and scroll position. A new spectrogram, a zoom, a turn or a resize first stores its state and
 * then goes through EnforceMinZoomAndDraw, which derives the pixel scales, draws the three scenes
 * and lines the side views up with the plots. The mutex is recursive because methods that hold it
 * call others that take it again. The shown spectrogram is kept as a plain pointer, so its owner
 * must keep it alive until another is shown or Clear runs.
 */
#include "DisplayManager.h"

#include <QCursor>
#include <QLayout>
#include <QScrollBar>
#include <QSpacerItem>
#include <algorithm>
#include <cmath>
#include <new>

#include "PlotsGraphicsView.h"
#include "SideGraphicsView.h"
#include "core/TranscriptionJob.h"

DisplayManager::DisplayManager(PlotsGraphicsView* plots_view,
                               SideGraphicsView* horizontal_side_view,
                               SideGraphicsView* vertical_side_view, QSpacerItem* spacer)
    : QObject(nullptr),
      plots_manager_(empty_spectrogram_),
      plots_view_(plots_view),
      horizontal_side_view_(horizontal_side_view),
      vertical_side_view_(vertical_side_view),
      spacer_(spacer) {
  plots_view_->setScene(&plots_manager_.scene_);
  AddRainbow(&color_maps_);
  AddMonoRed(&color_maps_);
  // The side views have no scene yet; SetTimeVertical assigns them, since the orientation decides
  // which view gets which ruler.
  horizontal_side_view_->hide();
  vertical_side_view_->hide();

  connect(plots_view_, &PlotsGraphicsView::Scrolled, this, &DisplayManager::ScrollSideViews);
  // The redraw runs from the event loop, after the resize has been handled.
  connect(plots_view_, &PlotsGraphicsView::Resized, this, &DisplayManager::EnforceMinZoomAndDraw,
          Qt::QueuedConnection);
  SideScene* plots = &plots_manager_.scene_;
  connect(plots, &SideScene::MouseDown, this, &DisplayManager::PlotsMouseDown);
  connect(plots, &SideScene::MouseMove, this, &DisplayManager::PlotsMouseMove);
  connect(plots, &SideScene::MouseUp, this, &DisplayManager::PlotsMouseUp);
  connect(&plots_manager_.scene_, &PlotsScene::MouseLeftScene, this,
          &DisplayManager::HideHarmonicLines);
  SideScene* keyboard = &keyboard_manager_.scene_;
  connect(keyboard, &SideScene::MouseMove, this, &DisplayManager::KeyboardMouseMove);
  connect(keyboard, &SideScene::MouseDown, this, &DisplayManager::KeyboardClick);
  SideScene* timeline = &timeline_manager_.scene_;
  connect(timeline, &SideScene::MouseDown, this, &DisplayManager::TimelineMouseDown);
  connect(timeline, &SideScene::MouseMove, this, &DisplayManager::TimelineMouseMove);
  connect(timeline, &SideScene::MouseUp, this, &DisplayManager::TimelineMouseUp);

  plots_view_->show();
  // Must come before Clear, which takes its bin and frame counts and the keyboard's contents from
  // this spectrogram.
  empty_spectrogram_.Initialize(0.0, 0.0, 4.0);
  Clear();
}

DisplayManager::~DisplayManager() = default;

// Converts to int toward zero and clamps to two thousand million either way, because casting a
// double beyond the range of int is undefined. The negated comparison also catches NaN, which
// gives 0; -2.7 gives -2 and 3e9 gives 2000000000.
int DisplayManager::Truncated(double v) {
  if (!(v > -2e9))
    return v != v ? 0 : -2000000000;
  return v > 2e9 ? 2000000000 : static_cast<int>(v);
}

// Stores the job for both this class and the plots, without drawing. The copy has to come first,
// as the move empties the parameter.
void DisplayManager::SetCurrentJob(std::shared_ptr<TranscriptionJob> job) {
  job_ = job;
  plots_manager_.job_ = std::move(job);
}

// Switches all three scenes to a spectrogram and redraws. The before_tiles_ hook runs ahead of any
// change of state. Running out of memory is reported by a message instead of an exception; other
// exceptions pass through to the caller.
void DisplayManager::ShowSpectrogram(const Spectrogram& spectrogram, const ColorMap& color_map) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const Spectrogram* previous = shown_spectrogram_;
  const int previous_bins = num_bins_;
  const int previous_frames = num_frames_;
  try {
    if (before_tiles_)
      before_tiles_();
    shown_spectrogram_ = &spectrogram;
    num_bins_ = spectrogram.frequency_count_;
    num_frames_ = spectrogram.time_count_;
    plots_manager_.Set(spectrogram, color_map);
    keyboard_manager_.Set(spectrogram);
    timeline_manager_.Set(spectrogram);
    EnforceMinZoomAndDraw();
  } catch (const std::bad_alloc&) {
    // What the plots still show stays consistent with the geometry.
    if (plots_manager_.spectrogram_ != &spectrogram) {
      // Reached when memory ran out before the plots took the new spectrogram. If it ran out
      // later, during the drawing for instance, the plots already refer to the new one and the new
      // counts must stay.
      shown_spectrogram_ = previous;
      num_bins_ = previous_bins;
      num_frames_ = previous_frames;
    }
    emit Message(Messages::kOutOfMemory, QString());
  }
}

// Returns to the empty state. The beat pointers are dropped before the job that holds the beats,
// and time bounds of 0 make SceneTimeRange work them out afresh for the next job. The final redraw
// hides the timeline, because no spectrogram is shown any more.
void DisplayManager::Clear() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  timeline_manager_.Clear();
  plots_manager_.Clear();
  plots_manager_.selected_beat_ = nullptr;
  dragged_beat_ = nullptr;
  job_.reset();
  shown_spectrogram_ = nullptr;
  press_x_ = -1;
  press_y_ = -1;
  time_bounds_start_ = 0.0;
  time_bounds_end_ = 0.0;
  num_bins_ = empty_spectrogram_.frequency_count_;
  num_frames_ = empty_spectrogram_.time_count_;
  keyboard_manager_.Set(empty_spectrogram_);
  EnforceMinZoomAndDraw();
}

// The keyboard follows the frequency axis and the timeline the time axis, so the two views swap
// roles when time_vertical_ changes. Ask again after a turn instead of keeping the pointer.
SideGraphicsView* DisplayManager::KeyboardView() const {
  return time_vertical_ ? horizontal_side_view_ : vertical_side_view_;
}

SideGraphicsView* DisplayManager::TimelineView() const {
  return time_vertical_ ? vertical_side_view_ : horizontal_side_view_;
}

// The time span handed to the plots for drawing. Bounds of 0 and 0 mean "not set": the first call
// with a loaded spectrogram and at least two beats takes them from the beats and keeps them, so
// later edits of the beats do not shift the span here. Until then the job's start and stop times
// serve, or 0 and 0 without a spectrogram.
std::pair<double, double> DisplayManager::SceneTimeRange() {
  const bool spectrogram = job_ && job_->spectrogram_loaded_;
  if (time_bounds_start_ == 0.0 && time_bounds_end_ == 0.0 && spectrogram &&
      job_->beats_.size() >= 2) {
    const std::vector<Beat>& beats = job_->beats_;
    time_bounds_start_ = beats.front().time_;
    // One beat interval past the last beat, so that the last beat has its full length: beats at
    // 1.0, 1.5 and 2.0 end at 2 * 2.0 - 1.5 = 2.5.
    time_bounds_end_ = 2.0 * beats.back().time_ - beats[beats.size() - 2].time_;
  }
  if (time_bounds_start_ != 0.0 || time_bounds_end_ != 0.0)
    return {time_bounds_start_, time_bounds_end_};
  if (spectrogram)
    return {job_->start_time_, job_->stop_time_};
  return {0.0, 0.0};
}

void DisplayManager::UpdateSpacer() {
  int width = 0;
  // isHidden tells whether the view itself was hidden; isVisible would also be false while the
  // window is not yet on screen and would give a width of 0.
  if (!vertical_side_view_->isHidden() && shown_spectrogram_ != nullptr) {
    const QGraphicsScene& scene =
        time_vertical_ ? timeline_manager_.scene_ : keyboard_manager_.scene_;
    width = Truncated(scene.sceneRect().height());
  }
  spacer_->changeSize(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum);
  // A spacer's new size takes effect once its layout is invalidated.
  for (QWidget* w = horizontal_side_view_->parentWidget(); w != nullptr; w = w->parentWidget()) {
    if (w->layout() != nullptr)
      w->layout()->invalidate();
  }
}

// The one place where geometry is worked out; call it after any change of zoom, orientation, size
// or contents. The order matters: visibility, scales, scenes, then view sizes, which are read from
// the freshly drawn scenes, and last the scrolling, which needs the new extents and transforms.
void DisplayManager::EnforceMinZoomAndDraw() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const std::pair<double, double> range = SceneTimeRange();
  KeyboardView()->setVisible(keyboard_visible_);
  TimelineView()->setVisible(timeline_visible_ && shown_spectrogram_ != nullptr);

  const double max_scale = plots_manager_.max_pixels_per_unit_;
  const QRect viewport = plots_view_->viewport()->rect();
  const double frequency_screen = time_vertical_ ? viewport.width() : viewport.height();
  const double time_screen = time_vertical_ ? viewport.height() : viewport.width();
  // An axis without bins or frames counts as one, so that the fit stays finite.
  const double fit_f = frequency_screen / std::max(num_bins_, 1);
  const double fit_t = time_screen / std::max(num_frames_, 1);
  // Zoom 0 fits the whole axis into the viewport and zoom 1 gives the largest scale, or the fit
  // where that is larger already. For 800 pixels, 400 bins, a largest scale of 10 and zoom 0.25:
  // fit 2, scale 2 * 0.75 + 10 * 0.25 = 4, extent 1600.
  pixels_per_bin_ = fit_f * (1 - frequency_zoom_) + std::max(fit_f, max_scale) * frequency_zoom_;
  pixels_per_frame_ = fit_t * (1 - time_zoom_) + std::max(fit_t, max_scale) * time_zoom_;
  frequency_extent_ = num_bins_ * pixels_per_bin_;
  time_extent_ = num_frames_ * pixels_per_frame_;

  // The flag is true for whichever ruler lies in the horizontal side view.
  keyboard_manager_.DrawScene(Truncated(frequency_extent_), time_vertical_);
  timeline_manager_.DrawScene(Truncated(time_extent_), !time_vertical_);
  plots_manager_.DrawScene(Truncated(frequency_extent_), Truncated(time_extent_), time_vertical_,
                           range);

  // Takes a scene point (x, y) to (-y, -x): time then runs up the screen, and frequency, which
  // grows toward smaller y in the scene, runs to the right.
  const QTransform turned = QTransform().scale(-1, 1).rotate(270);
  plots_view_->setTransform(time_vertical_ ? turned : QTransform());
  SideGraphicsView* keyboard_view = KeyboardView();
  SideGraphicsView* timeline_view = TimelineView();
  // A turned scene's height lies across its view.
  const QGraphicsScene& horizontal_scene =
      time_vertical_ ? keyboard_manager_.scene_ : timeline_manager_.scene_;
  const QGraphicsScene& vertical_scene =
      time_vertical_ ? timeline_manager_.scene_ : keyboard_manager_.scene_;
  horizontal_side_view_->setFixedHeight(Truncated(horizontal_scene.sceneRect().height()));
  vertical_side_view_->setFixedWidth(Truncated(vertical_scene.sceneRect().height()));
  // Upright, a quarter turn makes the keyboard's x run up the screen like the plots' frequency.
  // The timeline shares the plots' own transform, so its x always runs the same way as theirs.
  keyboard_view->setTransform(time_vertical_ ? QTransform() : QTransform().rotate(270));
  timeline_view->setTransform(time_vertical_ ? turned : QTransform());
  UpdateSpacer();
  ScrollSideViews();
  // Again once the layout has given a side view that was just shown its size: centring a view
  // of another size would leave its ruler out of step with the plots.
  QMetaObject::invokeMethod(this, &DisplayManager::ScrollSideViews, Qt::QueuedConnection);
}

// The inverse of the blend in EnforceMinZoomAndDraw: the zoom fraction that gives a scale along a
// screen direction, clamped to 0..1. With a fit of 2 and a largest scale of 10, a scale of 4 gives
// (4 - 2) / (10 - 2) = 0.25.
double DisplayManager::ZoomFactorForZoom(double pixels_per_unit, bool vertical) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const QRect viewport = plots_view_->viewport()->rect();
  const double extent = vertical ? viewport.height() : viewport.width();
  // Along the height lies time when time is vertical; along the width, frequency then.
  const bool time_axis = vertical == time_vertical_;
  const double fit = extent / std::max(time_axis ? num_frames_ : num_bins_, 1);
  double d = plots_manager_.max_pixels_per_unit_ - fit;
  // When the fit equals the largest scale, each zoom gives the same picture; the divisor of 1 just
  // avoids dividing by zero.
  if (d == 0.0)
    d = 1.0;
  return std::clamp((pixels_per_unit - fit) / d, 0.0, 1.0);
}

// Horizontal and vertical mean screen directions here, while the stored fractions belong to
// frequency and time, so each axis keeps its zoom through a turn. The fraction must lie in 0..1,
// as it is used directly as a blend weight.
void DisplayManager::SetHorizontalZoom(double fraction) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  (time_vertical_ ? frequency_zoom_ : time_zoom_) = fraction;
  EnforceMinZoomAndDraw();
}

void DisplayManager::SetVerticalZoom(double fraction) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  (time_vertical_ ? time_zoom_ : frequency_zoom_) = fraction;
  EnforceMinZoomAndDraw();
}

void DisplayManager::SetTimeVertical(bool vertical) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Set before the scenes are assigned, because KeyboardView and TimelineView choose by it.
  time_vertical_ = vertical;
  // The views lose their old scenes first, so that no view shows a scene twice over.
  horizontal_side_view_->setScene(nullptr);
  vertical_side_view_->setScene(nullptr);
  KeyboardView()->setScene(&keyboard_manager_.scene_);
  TimelineView()->setScene(&timeline_manager_.scene_);
  EnforceMinZoomAndDraw();
}

// Returns left, right, low and high of the visible part in scene pixels. The last two are measured
// upward from the lowest frequency: with an extent of 1000, a visible y of 200 to 500 gives 500
// and 800. The bounding rectangle keeps this valid for a turned view too.
std::array<double, 4> DisplayManager::DisplayedSceneBounds() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const QRectF r = plots_view_->mapToScene(QRect(0, 0, plots_view_->width(), plots_view_->height()))
                       .boundingRect();
  return {r.x(), r.x() + r.width(), frequency_extent_ - r.y() - r.height(),
          frequency_extent_ - r.y()};
}

// A selection with both ends set (-1 means unset) takes precedence over what is visible; without a
// spectrogram both results are 0.
void DisplayManager::DisplayedTimeRange(double* start, double* stop) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const internal::PlotsManager& p = plots_manager_;
  if (p.selection_start_ != -1.0 && p.selection_stop_ != -1.0) {
    *start = p.selection_start_;
    *stop = p.selection_stop_;
    return;
  }
  if (!p.spectrogram_shown_) {
    *start = 0.0;
    *stop = 0.0;
    return;
  }
  const std::array<double, 4> bounds = DisplayedSceneBounds();
  *start = p.TimeValue(bounds[0]);
  *stop = p.TimeValue(bounds[1]);
}

// The plots lead and the rulers follow: each is centred on the middle of the plots' visible range.
// It relies on extents that match the current drawing.
void DisplayManager::ScrollSideViews() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const std::array<double, 4> bounds = DisplayedSceneBounds();
  KeyboardView()->centerOn((bounds[2] + bounds[3]) / 2, 0);
  TimelineView()->centerOn((bounds[0] + bounds[1]) / 2, 0);
}

void DisplayManager::SetVisible(display::SceneItems item, bool visible) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (item == display::kKeyboard) {
    // The wish is stored as well as applied, since each redraw sets the visibility again and a
    // turn moves the ruler to the other view.
    keyboard_visible_ = visible;
    KeyboardView()->setVisible(visible);
    UpdateSpacer();
  } else if (item == display::kTimeline) {
    timeline_visible_ = visible;
    TimelineView()->setVisible(visible && shown_spectrogram_ != nullptr);
    UpdateSpacer();
  } else {
    plots_manager_.SetVisible(item, visible);
  }
}

void DisplayManager::SetOpacity(display::SceneItems item, double opacity) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  plots_manager_.SetOpacity(item, opacity);
}

void DisplayManager::SetMode(display::DisplayModes mode) {
  plots_manager_.SetMode(mode);
  mode_ = mode;
}

void DisplayManager::DrawNotes() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  plots_manager_.DrawBeats();
  plots_manager_.DrawBeatHighlight();
  plots_manager_.scene_.update();
  plots_manager_.DrawNotes();
}

double DisplayManager::SetCandidateThreshold(double fraction) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return plots_manager_.SetCandidateThreshold(fraction);
}

void DisplayManager::ShowPlaybackLine(qint64 position_ms, qint64 stop_ms, double rate) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  internal::PlotsManager& p = plots_manager_;
  if (p.playback_line_items_.empty() || !p.spectrogram_shown_)
    return;
  // Both the line and the edge test below use the position set back by 80 ms: at 1000 ms the line
  // starts from 920 ms.
  const qint64 from_ms = position_ms - 80;
  p.ShowPlaybackLine(from_ms, stop_ms, rate);
  const double t = from_ms * 0.001;
  // centerOn wants the middle of the view, hence half the visible width is added to the line's x.
  // The middle frequency is subtracted from the height to turn it back into a scene y.
  const std::array<double, 4> bounds = DisplayedSceneBounds();
  const double left_time = p.TimeValue(bounds[0]);
  const double right_time = p.TimeValue(bounds[1]);
  // Past either edge the view jumps so that the line stands at its left edge; the frequency
  // position stays.
  if (t > right_time || t < left_time)
    plots_view_->centerOn(p.SceneX(t) + (bounds[1] - bounds[0]) / 2,
                          p.height_ - (bounds[2] + bounds[3]) / 2);
}

const std::vector<ColorMap>& DisplayManager::GetColorMaps() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return color_maps_;
}

void DisplayManager::RedrawBeats() {
  plots_manager_.DrawBeats();
  plots_manager_.DrawBeatHighlight();
  plots_manager_.scene_.update();
}

// To be called after the job's beats have changed. The analyzer is refreshed first, because the
// markers read their measure, key, tempo and signature from it when drawn. Does nothing without a
// job.
void DisplayManager::UpdateBeats() {
  if (!job_)
    return;
  job_->beats_analyzer_.Set(job_->beats_);
  RedrawBeats();
  emit BeatSelected();
  job_->SetHasUnsavedChanges(true);
}

void DisplayManager::HideHarmonicLines() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  plots_manager_.HideHarmonicLines();
}
