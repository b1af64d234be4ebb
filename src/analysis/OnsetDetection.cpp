/*
 * Turns spectrogram amplitudes into onset frames. The look-back per bin comes first, each frame is
 * then scored with it, and the whole curve of scores goes to the peak picker, which finds peaks on
 * a smoothed copy but places onsets by the raw values. Splitting long gaps between times is
 * independent of these steps.
 */
#include "OnsetDetection.h"

#include <algorithm>
#include <cmath>

#include "FindPeaks.h"
#include "core/Check.h"

namespace onsets {

int FramesFor(double seconds, double step) {
  return static_cast<int>(seconds / step + 0.5);
}

std::vector<int> BinGaps(const std::vector<double>& frequencies, double q, double step,
                         double gap_constant, double band_limit) {
  std::vector<int> gaps;
  gaps.reserve(frequencies.size());
  for (double f : frequencies) {
    const double band = std::min(f / (8.0 * q) * 0.5, band_limit);
    // A narrower band looks further back: with q 5, step 0.01 and the default constants, 80 Hz has
    // band 1 and gap 3, while 800 Hz has band 10 and gap 0.
    gaps.push_back(static_cast<int>(gap_constant / band * 0.75 / step + 0.5));
  }
  return gaps;
}

double Strength(const std::vector<std::vector<float>>& amplitudes, const std::vector<int>& gaps,
                int t, int before_frames, int after_frames) {
  const int bins = static_cast<int>(amplitudes.size());
  IVC_CHECK(bins > 0 && static_cast<int>(gaps.size()) == bins);
  const int frames = static_cast<int>(amplitudes[0].size());
  IVC_CHECK(t >= 0 && t < frames);
  const int end = t + after_frames < frames ? t + after_frames : frames - 1;
  double sum = 0.0;
  for (int b = 0; b < bins; ++b) {
    const std::vector<float>& row = amplitudes[b];
    double after = row[t];
    for (int k = t + 1; k < end; ++k)
      after = std::max(after, static_cast<double>(row[k]));
    // With t 20, gap 3 and before_frames 5 this covers frames 12 to 16. Near the start the clamps
    // still leave one frame to compare, frame 0.
    const int s = std::max(t - gaps[b] - before_frames, 0);
    const int e = std::max(t - gaps[b], s + 1);
    double before = row[s];
    for (int k = s + 1; k < e; ++k)
      before = std::max(before, static_cast<double>(row[k]));
    sum += std::max(after - before, 0.0);
  }
  return sum / bins;
}

std::vector<int> Frames(const std::vector<double>& strengths, const Settings& settings) {
  std::vector<double> smoothed;
  SmoothData(settings.smooth_frames, strengths, &smoothed);
  if (smoothed.empty())
    return {};
  // A curve that starts high and only falls has no rise: 3, 2, 1 becomes 0, 2, 1 and so gains a
  // peak.
  smoothed[0] = 0.0;
  std::vector<Peak> peaks;
  FindPeaks(smoothed, &peaks);
  std::vector<int> frames;
  for (const Peak& p : peaks) {
    const double height =
        std::min(smoothed[p.top_] - smoothed[p.left_], smoothed[p.top_] - smoothed[p.right_]);
    if (height < settings.peak_threshold)
      continue;
    int best = p.left_;
    for (int k = p.left_ + 1; k < p.right_; ++k) {
      if (strengths[k] > strengths[best])
        best = k;
    }
    frames.push_back(best);
  }
  return frames;
}

std::vector<double> SubdivideGaps(const std::vector<double>& times, double max_gap) {
  IVC_CHECK(max_gap > 0.0);
  if (times.empty())
    return {};
  std::vector<double> out{times[0]};
  double last = times[0];
  for (size_t i = 1; i < times.size(); ++i) {
    const double t = times[i];
    double d = t - last;
    // An infinite gap would never halve down to max_gap, and the loop below would not end.
    IVC_CHECK(std::isfinite(d));
    long long n = 1;
    while (d > max_gap) {
      d *= 0.5;
      n *= 2;
    }
    double point = last;
    for (long long k = 1; k < n; ++k) {
      point += d;
      out.push_back(point);
    }
    out.push_back(t);
    last = t;
  }
  return out;
}

}  // namespace onsets

void SmoothData(int window, const std::vector<double>& in, std::vector<double>* out) {
  const int n = static_cast<int>(in.size());
  // The input and output must be different vectors, since this clears the output before the input
  // is read.
  out->assign(n, 0.0);
  if (window <= 0 || n < window)
    return;
  const int h = window / 2;
  const int ahead = window - h;
  for (int k = 0; k < n; ++k) {
    const int lo = std::max(k - h, 0);
    const int hi = std::min(k + ahead - 1, n - 1);
    double sum = 0.0;
    for (int i = lo; i <= hi; ++i)
      sum += in[i];
    (*out)[k] = sum / (hi - lo + 1);
  }
}
