#pragma once

#include <vector>

// Onset detection on a main spectrogram ([bin][frame] amplitudes). The onset strength of a
// frame is the mean positive rise of the bins from a short stretch before the frame to a short
// stretch from the frame on; low bins, whose resonators respond slowly, look further back.
// The smoothed strength curve's peaks are the onsets.
namespace onsets {

struct Settings {
  int before_frames = 5;          // length of the stretch before the frame
  int after_frames = 4;           // length of the stretch from the frame on
  int smooth_frames = 3;          // smoothing window of the strength curve
  double peak_threshold = 0.003;  // smallest rise and fall of a smoothed peak
};

// Frames per window length: trunc(seconds / step + 0.5).
int FramesFor(double seconds, double step);

// Per bin: how many frames before the current one its stretch of comparison ends.
// gap_b = trunc(gap_constant / band * 0.75 / step + 0.5) with
// band = min(f_b / (8 q) * 0.5, band_limit); frequencies in Hz, step in seconds.
std::vector<int> BinGaps(const std::vector<double>& frequencies, double q, double step,
                         double gap_constant = 0.03978, double band_limit = 10.0);

// Onset strength of frame t (0 <= t < frame count). Reads only frames that exist: near the end
// the stretch from the frame on shrinks, and at the last frame it is that frame alone.
double Strength(const std::vector<std::vector<float>>& amplitudes, const std::vector<int>& gaps,
                int t, int before_frames, int after_frames);

// Onset frames from the unsmoothed strength curve: the curve is smoothed, its first value set
// to 0, and each smoothed peak whose rise and fall both reach the threshold gives the frame of
// the largest unsmoothed strength within [left valley, right valley) (the first on ties).
std::vector<int> Frames(const std::vector<double>& strengths, const Settings& settings);

// Subdivides the gaps of ascending times so that none exceeds max_gap (seconds): a gap is
// halved until it fits, and the intermediate points are added; the original times stay exact.
std::vector<double> SubdivideGaps(const std::vector<double>& times, double max_gap);

}  // namespace onsets

// Centred moving average of `window` values (h = window / 2 before the point, window - h - 1
// after it), truncated at both ends and averaged over the values kept. All zeros when the
// window is 0 or longer than the input.
void SmoothData(int window, const std::vector<double>& in, std::vector<double>* out);
