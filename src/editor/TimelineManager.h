#pragma once

#include <QBrush>
#include <QColor>
#include <QPen>
#include <QString>

#include "SideScene.h"

class Spectrogram;

namespace internal {

// Draws the time ruler beside the plots: a major tick with a label every step, ten sub-ticks per
// step with a label on the middle one. Time runs along x in scene pixels; with time vertical the
// controller's view turns the ruler and the labels are turned back.
class TimelineManager {
 public:
  TimelineManager();

  // Takes the times of the spectrogram's first and last frame. A spectrogram without frames
  // leaves the timeline empty.
  void Set(const Spectrogram& spectrogram);
  void Clear();
  // Rebuilds the scene for a data width of `width` pixels. Nothing happens before Set; a width of
  // 0 or less draws only the background.
  void DrawScene(int width, bool horizontal);

  // Seconds between major ticks at p pixels per second: the smallest whole number of seconds
  // spanning 150 pixels when a second is narrower than that, else 1 s halved while a step spans
  // more than 200 pixels. 0 for p <= 0 or NaN (no ticks).
  double TickStep(double pixels_per_second) const;
  // Seconds with three decimals, less up to two trailing zeros: "2.0", "2.5", "2.25", "2.125".
  static QString FormatTime(double seconds);

  SideScene scene_;  // first: the controller hands it to the timeline view
  int scene_margin_ = 1000;
  int thickness_ = 50;
  QColor background_color_{"#AAAAAA"};
  QColor text_color_{"#000000"};
  QPen thin_pen_;
  QPen thick_pen_;
  QBrush background_brush_;
  int major_tick_length_ = 10;
  int middle_tick_length_ = static_cast<int>(0.95 * 10);
  int minor_tick_length_ = static_cast<int>(0.5 * 10);
  double subdivision_pixels_ = 20.0;
  int subdivisions_ = 10;
  int label_gap_ = 4;
  int label_shift_ = 14;
  bool spectrogram_set_ = false;
  double start_time_ = 0.0;  // seconds: first frame
  double end_time_ = 0.0;    // seconds: last frame

 private:
  void AddLabel(double t, double x, double shift, bool horizontal);
};

}  // namespace internal
