#pragma once

#include <vector>

// The resonator filter bank behind every spectrogram. Each bin is a band-pass biquad (unit gain
// at its centre frequency) run over the whole audio `passes` times in cascade; its Q may change
// from frame to frame (coefficients switch at frame boundaries, the filter state carries on).
// The amplitude of a frame is the envelope of the last pass's output at the frame's sample
// position, interpolated between the nearest strict extrema within one period on either side.
//
// Amplitudes are in the units of the samples (16-bit range for job audio).

// Everything a pass needs besides the audio and the bins to compute.
struct ResonatorPass {
  double sample_rate = 22050.0;  // Hz
  double time_step = 0.01;       // seconds between frames
  int frame_count = 1;           // frames T of the output, frame t at sample trunc(t * step * sr)
  int passes = 2;                // cascaded filter passes, at least 1
  double fixed_q = 12.0;         // Q used when q_map is null
  // Optional Q-map [q-map bin][q-map frame]; each output bin and frame takes its Q from it by
  // bilinear interpolation over both axes scaled end to end. Not owned; must outlive the call.
  const std::vector<std::vector<float>>* q_map = nullptr;
  int bin_count = 1;  // B: bins of the whole output (positions the bins on the Q-map axis)
};

// Bins filtered together: their filters run interleaved sample by sample, each with its own
// arithmetic, so a bin's row does not depend on which bins share a group. Groups of 4, 8, 16 or
// 24: the wider the group, the less a bin costs (up to 24, where the divisions of a sample keep
// the processor's divider busy), the narrower, the less a group costs, for passes with fewer
// groups than threads. 8 is the default.
constexpr int kResonatorLanes = 8;

// Rows of `bin_indices` (indices into `frequencies`, Hz), each of frame_count amplitudes,
// filtered in groups of `lanes` (4, 8, 16 or 24) bins.
// The audio is only read. A bin at or above half the sample rate gets zeros (its filter would
// be unstable), as does every bin when there is a single frame or fewer than 3 samples.
// Memory: a ring of a few periods of the lowest bin per call, not a buffer per sample.
std::vector<std::vector<float>> ResonatorRows(const std::vector<float>& audio,
                                              const ResonatorPass& pass,
                                              const std::vector<double>& frequencies,
                                              const std::vector<int>& bin_indices,
                                              int lanes = kResonatorLanes);
// The same rows written over `rows` (one per bin index, each frame_count values long, checked).
// The stages write the rows of a spectrogram in place this way rather than allocating a second
// matrix.
void ResonatorRowsInto(const std::vector<float>& audio, const ResonatorPass& pass,
                       const std::vector<double>& frequencies, const std::vector<int>& bin_indices,
                       int lanes, const std::vector<std::vector<float>*>& rows);
