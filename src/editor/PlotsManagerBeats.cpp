// Beat markers, the band over the selected beat, the selection and the playback line.
#include <QGraphicsRectItem>
#include <QLinearGradient>
#include <QPropertyAnimation>
#include <cmath>

#include "BeatGraphicsItem.h"
#include "PlaybackLineItem.h"
#include "PlotsManager.h"
#include "core/Spectrogram.h"
#include "core/TranscriptionJob.h"

namespace internal {

// Rebuilds one marker for each beat. Each is built with the address of its beat inside
// job_->beats_, so changes that move the beats in memory call for a redraw.
void PlotsManager::DrawBeats() {
  DeleteItems(&beat_items_);
  if (!job_ || !job_->beats_loaded_)
    return;
  beat_items_.reserve(job_->beats_.size());
  for (Beat& beat : job_->beats_) {
    auto* marker = new BeatGraphicsItem(height_, job_->first_score_measure_, time_vertical_, &beat,
                                        &job_->beats_analyzer_);
    // Replaces the pointer to the marker that was deleted above.
    beat.item_ = marker;
    UpdateGraphic(display::kBeats, marker);
    marker->setPos(SceneX(beat.time_), 0);
    beat_items_.push_back(marker);
    scene_.addItem(marker);
  }
}

// Compares addresses only, so any scene item may be passed in. The cast holds because beat_items_
// contains nothing but markers.
BeatGraphicsItem* PlotsManager::MatchingBeat(QGraphicsItem* item) const {
  if (item == nullptr)
    return nullptr;
  for (QGraphicsItem* marker : beat_items_) {
    if (marker == item)
      return static_cast<BeatGraphicsItem*>(marker);
  }
  return nullptr;
}

void PlotsManager::DrawBeatHighlight() {
  DeleteItems(&beat_highlight_items_);
  if (selected_beat_ == nullptr)
    return;
  // Opaque on the beat's line, fading out 15 pixels to either side.
  QLinearGradient gradient(QPointF(-15, 0), QPointF(0, 0));
  // Mirrors the fade at x = 0: the stop at 0.7 lies 4.5 pixels left of the beat and appears again
  // 4.5 pixels to its right.
  gradient.setSpread(QGradient::ReflectSpread);
  QColor color("#fff669");
  color.setAlpha(255);
  gradient.setColorAt(1.0, color);
  color.setAlpha(128);
  gradient.setColorAt(0.7, color);
  color.setAlpha(0);
  gradient.setColorAt(0.0, color);
  auto* band = scene_.addRect(-15, 5, 30, height_, Qt::NoPen, QBrush(gradient));
  band->setPos(SceneX(selected_beat_->time_), 0);
  UpdateGraphic(display::kBeatHighlight, band);
  beat_highlight_items_.push_back(band);
}

// Without a selection both times are -1 and the rectangle has no width. It is created all the
// same, so that SetVisible has an item to update later.
void PlotsManager::DrawSelection() {
  DeleteItems(&selection_items_);
  const QColor color(198, 219, 255, 130);
  const double left = SceneX(selection_start_);
  auto* rect = scene_.addRect(left, 0, SceneX(selection_stop_) - left, height_,
                              QPen(color, 3, Qt::SolidLine), QBrush(color));
  UpdateGraphic(display::kSelection, rect);
  selection_items_.push_back(rect);
}

void PlotsManager::DrawPlaybackLine() {
  DeleteItems(&playback_line_items_);
  // Stands at x = 0 in its own coordinates; only its position moves. A redraw therefore puts it
  // back at the scene's origin and ends a running glide.
  auto* line = new PlaybackLineItem(QPen(Qt::green, 3, Qt::SolidLine), 0, 0, 0, height_);
  scene_.addItem(line);
  UpdateGraphic(display::kPlaybackLine, line);
  playback_line_items_.push_back(line);
}

void PlotsManager::ShowPlaybackLine(qint64 from_ms, qint64 stop_ms, double rate) {
  if (playback_line_items_.empty())
    return;
  auto* line = static_cast<PlaybackLineItem*>(playback_line_items_.front());
  delete playback_animation_.data();
  // No parent: the manager owns it (see playback_animation_). Deleting the line it animates
  // stops it.
  auto* animation = new QPropertyAnimation(line, "pos");
  playback_animation_ = animation;
  // From 1000 to 2999 ms at rate 2 this is 2000 / 2 = 1000 ms. A stop before the start is limited
  // to 0 below, a huge span to the largest int.
  const double duration = static_cast<double>(stop_ms - from_ms + 1) / rate;
  animation->setDuration(static_cast<int>(std::fmax(0.0, std::fmin(duration, 2147483647.0))));
  // The same mapping as SceneX, but from milliseconds. Both ends are fixed at the current zoom.
  const auto x = [this](qint64 ms) {
    return (ms * 0.001 - spectrogram_->start_time_) / spectrogram_->time_step_ * pixels_per_frame_;
  };
  animation->setStartValue(QPointF(x(from_ms), 0));
  animation->setEndValue(QPointF(x(stop_ms), 0));
  animation->start();
  QObject::connect(animation, &QVariantAnimation::valueChanged, &scene_,
                   [this](const QVariant&) { scene_.update(); });
  // Shows the item without touching the visibility table, so the next redraw follows the layer's
  // setting again.
  line->setVisible(true);
}

}  // namespace internal
