/*
 * Builds a grid of Q values that starts at the base Q everywhere and is raised only where enough
 * temporal peaks of a preview row lie near the sampled frame. Each row is handled alone: its peaks
 * are found once, then a window slides over them as the frames advance.
 */
#include "QMap.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "FindPeaks.h"
#include "core/Check.h"

QMapCells ComputeQMap(const std::vector<std::vector<float>>& preview,
                      const std::vector<double>& preview_times, double preview_step, double q_step,
                      int q_frames, const QMapRule& rule) {
  IVC_CHECK(q_frames >= 1 && preview_step > 0.0);
  const int bins = static_cast<int>(preview.size());
  const int tp = static_cast<int>(preview_times.size());
  IVC_CHECK(tp >= 1);
  const int ratio = static_cast<int>(q_step / preview_step + 0.5);
  const int radius = static_cast<int>(rule.radius_seconds / preview_step + 0.5);

  QMapCells out;
  out.times.resize(q_frames);
  for (int t = 0; t < q_frames; ++t)
    out.times[t] =
        preview_times[std::min(static_cast<long long>(t) * ratio, static_cast<long long>(tp - 1))];
  out.q.assign(bins, std::vector<float>(q_frames, static_cast<float>(rule.base_q)));

  std::vector<Peak> peaks;
  for (int b = 0; b < bins; ++b) {
    const std::vector<float>& row = preview[b];
    IVC_CHECK(static_cast<int>(row.size()) == tp);
    peaks.clear();
    FindPeaks(row, &peaks);
    for (Peak& p : peaks)  // the height, top minus right valley, in single precision
      p.value_ = row[p.top_] - row[p.right_];
    const int count = static_cast<int>(peaks.size());
    // Such a row keeps the base Q throughout, even if min_peaks is set to 1 or 2.
    if (count <= 2)
      continue;
    int j = 0;
    for (int t = 0; t < q_frames; ++t) {
      const int k = static_cast<int>(
          std::min(static_cast<long long>(t) * ratio, static_cast<long long>(tp - 1)));
      if (row[k] < rule.min_level)
        continue;
      // Peak tops ascend and k never decreases, so a peak left behind stays out of reach and j
      // need not restart for each frame.
      while (j < count - 1 && k - peaks[j].top_ > radius)
        ++j;
      double sum = 0.0;
      int near = 0;
      for (int m = j; m < count && std::abs(peaks[m].top_ - k) <= radius; ++m) {
        sum += peaks[m].value_;
        ++near;
      }
      // The peak count weighs in twice, through the sum and as a factor: three peaks of height 0.5
      // give 1.5 * 3 / 15 + 5 = 5.3 with the default rule.
      if (near >= rule.min_peaks)
        out.q[b][t] =
            std::min(static_cast<float>(sum * near / rule.q_divisor + rule.base_q), rule.max_q);
    }
  }
  return out;
}
