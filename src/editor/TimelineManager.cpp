/*
 * Turns a time span and a pixel width into a ruler of ticks and labels. Set stores the span;
 * DrawScene then derives the scale in pixels per second, asks TickStep for the spacing of the
 * major ticks and rebuilds the scene from nothing. Clear drops both the items and the flag that
 * DrawScene checks, so another Set is needed before the ruler can be drawn again.
 */
#include "TimelineManager.h"

#include <QGraphicsLineItem>
#include <QGraphicsRectItem>
#include <QGraphicsSimpleTextItem>
#include <cmath>

#include "core/Spectrogram.h"

namespace internal {

TimelineManager::TimelineManager()
    : thin_pen_(text_color_), thick_pen_(text_color_, 2), background_brush_(background_color_) {}

void TimelineManager::Set(const Spectrogram& spectrogram) {
  Clear();
  if (spectrogram.time_count_ < 1)
    return;
  // Without explicit times the frames lie on a regular grid: 5 frames of 0.5 s from 1 s end at 1 +
  // 4 * 0.5 = 3 s.
  if (spectrogram.times_.empty()) {
    start_time_ = spectrogram.start_time_;
    end_time_ = spectrogram.start_time_ + (spectrogram.time_count_ - 1) * spectrogram.time_step_;
  } else {
    start_time_ = spectrogram.times_.front();
    end_time_ = spectrogram.times_.back();
  }
  spectrogram_set_ = true;
}

void TimelineManager::Clear() {
  spectrogram_set_ = false;
  scene_.clear();
}

double TimelineManager::TickStep(double p) const {
  // Written as a negation so that NaN, which fails the comparison, also returns here.
  if (!(p > 0.0))
    return 0.0;
  const double target = subdivision_pixels_ * subdivisions_;
  const double lower = 0.75 * target;
  if (p < lower) {
    // Whole seconds, starting where the answer is (or just below it) rather than at 2: at a tiny
    // scale counting up from 2 would take practically forever.
    // Within two steps of the answer; beyond 2^53 s adding 1 changes nothing, so the count is
    // bounded too.
    double step = std::max(2.0, std::floor(lower / p));
    // At p = 40, 150 / 40 floors to 3, which spans only 120 pixels; one increment gives 4 s and
    // 160 pixels.
    for (int i = 0; i < 3 && step * p < lower; ++i)
      step += 1.0;
    return step;
  }
  // At p = 500, 1 s is halved to 0.5 s (250 pixels) and then to 0.25 s (125 pixels), which fits.
  double step = 1.0;
  while (step * p > target)
    step /= 2.0;
  return step;
}

QString TimelineManager::FormatTime(double seconds) {
  QString text = QString::number(seconds, 'f', 3);
  for (int i = 0; i < 2 && text.endsWith(QLatin1Char('0')); ++i)
    text.chop(1);
  return text;
}

void TimelineManager::AddLabel(double t, double x, double shift, bool horizontal) {
  auto* label = scene_.addSimpleText(FormatTime(t));
  label->setBrush(text_color_);
  label->setPos(x, major_tick_length_ + label_gap_);
  if (!horizontal) {
    // Read upright once the view has turned the ruler.
    label->setTransformOriginPoint(label->boundingRect().center());
    label->setTransform(label->transform().scale(-1, 1).translate(shift, 0));
    label->setRotation(270);
  }
}

void TimelineManager::DrawScene(int width, bool horizontal) {
  if (!spectrogram_set_)
    return;
  scene_.clear();
  double duration = end_time_ - start_time_;
  if (duration == 0.0)
    duration = 0.01;
  const double p = width / duration;

  const QRectF rect(-scene_margin_, 0, width + 2.0 * scene_margin_, thickness_);
  scene_.setSceneRect(rect);
  scene_.addRect(rect, QPen(), background_brush_);

  const double step = width > 0 ? TickStep(p) : 0.0;
  if (!(step > 0.0) || !std::isfinite(step))
    return;
  // The small addition lifts a start just under a whole second, such as 2.999999999, to 3. A start
  // of 2.5 gives 2, so the first tick falls left of x = 0, in the margin.
  double t = std::trunc(start_time_ + 0.00000001);
  const double sub_step = step / subdivisions_;
  const double middle_shift = -2.0 * label_shift_;
  for (int i = 0; t <= end_time_; ++i) {
    const double x = (t - start_time_) * p;
    scene_.addLine(x, 0, x, major_tick_length_, thick_pen_);
    if (i == 0)
      AddLabel(t, x, std::trunc(-1.5 * label_shift_), horizontal);
    else
      AddLabel(t, x - label_shift_, middle_shift, horizontal);
    for (int j = 1; j < subdivisions_; ++j) {
      const double tj = t + j * sub_step;
      const double xj = (tj - start_time_) * p;
      const bool middle = j == subdivisions_ / 2;
      scene_.addLine(xj, 0, xj, middle ? middle_tick_length_ : minor_tick_length_, thin_pen_);
      if (middle)
        AddLabel(tj, xj - label_shift_, middle_shift, horizontal);
    }
    t += step;
  }
}

}  // namespace internal
