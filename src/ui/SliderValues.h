#pragma once

#include <QSlider>

// What a slider's position stands for, as the main window's files reckon it.
namespace slider_values {

// The slider's position from its minimum (0) to its maximum (1).
inline double SliderFraction(const QSlider* slider, int value) {
  const int range = slider->maximum() - slider->minimum();
  return range > 0 ? static_cast<double>(value - slider->minimum()) / range : 0.0;
}

// value / maximum, as the note volume, the logged speed and the note threshold are reckoned.
inline double OfMaximum(const QSlider* slider, int value) {
  return slider->maximum() > 0 ? static_cast<double>(value) / slider->maximum() : 0.0;
}

}  // namespace slider_values
