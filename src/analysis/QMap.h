#pragma once

#include <vector>

// The Q-map: for every preview bin and every Q-map frame, the resonator Q to use there.
// Where a preview row holds many strong temporal peaks close together (dense, percussive
// passages) a higher Q sharpens the bins; elsewhere the base Q keeps them fast.
struct QMapRule {
  double base_q = 5.0;          // Q where no local rule applies; addend of the rule
  double q_divisor = 15.0;      // divisor of the rule
  float max_q = 40.0f;          // no cell exceeds this
  float min_level = 0.05f;      // preview cells below this (relative to a ceiling of 1) keep base_q
  double radius_seconds = 0.4;  // peaks within this distance of a frame count for it
  int min_peaks = 3;            // fewer peaks nearby keep base_q
};

struct QMapCells {
  std::vector<std::vector<float>> q;  // [preview bin][q-map frame]
  std::vector<double> times;          // seconds: the preview frame time each q-map frame sampled
};

// preview: the preview amplitudes [bin][frame], already scaled so its display ceiling is 1.0;
// preview_times: its frame times (seconds). q_step and preview_step in seconds; q_frames >= 1.
// Q-map frame t samples preview frame min(t * round(q_step / preview_step), last frame).
QMapCells ComputeQMap(const std::vector<std::vector<float>>& preview,
                      const std::vector<double>& preview_times, double preview_step, double q_step,
                      int q_frames, const QMapRule& rule = QMapRule());
