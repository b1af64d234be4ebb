/*
 * Appends a rising and then a falling slope, then normalises both together: bins 2, 4, 6 give 0,
 * 0.5, 1, 0.5, each divided by 2.
 */
#include "FFTFilter.h"

FFTFilter::FFTFilter(int start_bin, int centre_bin, int stop_bin) : start_(start_bin) {
  if (centre_bin > start_bin) {
    const float step = static_cast<float>(1.0 / (centre_bin - start_bin));
    float value = 0.0f;
    for (int b = start_bin; b < centre_bin; ++b) {
      weights_.push_back(value);
      value += step;
    }
  }
  if (stop_bin > centre_bin) {
    const float step = static_cast<float>(1.0 / (stop_bin - centre_bin));
    float value = 1.0f;
    for (int b = centre_bin; b < stop_bin; ++b) {
      weights_.push_back(value);
      value -= step;
    }
  }
  double sum = 0.0;
  for (const float w : weights_)
    sum += w;
  // Bins 3, 4, 4 leave a single weight 0, and 0 / 0 would store NaN.
  if (sum == 0.0)
    sum = 1.0;
  for (float& w : weights_)
    w = static_cast<float>(w / sum);
}
