#pragma once

#include <memory>
#include <vector>

// Real FFTs of kLanes lines at once, one line per vector lane, that give exactly the bits of the
// FFT library's kiss_fftr and kiss_fftri on each line: the same mixed-radix stages, twiddles and
// operations, in the order in which the library as built here performs them. A length is only
// served when that holds: ForLength checks the transforms against the library once and answers
// null otherwise, and callers then use the library line by line.
//
// Layout: a line of n real values is x[t * kLanes + lane]; its n / 2 + 1 bins are
// re[j * kLanes + lane] and im[j * kLanes + lane]. The inverse is unscaled, as the library's.
class LineFft {
 public:
  static constexpr int kLanes = 8;

  // The transforms of n points (a power of two), or null when they cannot stand in for the
  // library's. Made once per length and kept for the process; safe from any thread.
  static const LineFft* ForLength(int n);

  int size() const { return n_; }
  // Working memory one call needs, in floats.
  size_t ScratchFloats() const { return static_cast<size_t>(4) * n_ * kLanes; }

  void Forward(const float* x, float* re, float* im, float* scratch) const;
  void Inverse(const float* re, const float* im, float* x, float* scratch) const;

  explicit LineFft(int n);  // use ForLength

 private:
  friend struct LineFftKernels;

  // One direction's complex transform of n / 2 points, as the library plans it.
  struct Plan {
    bool inverse = false;
    std::vector<int> factors;  // radix, then the stage's length, per stage
    std::vector<int> order;    // input element of each position before the first stage
    std::vector<float> twiddle_re, twiddle_im;  // n / 2
    std::vector<float> super_re, super_im;      // n / 4, for the real transform's split
  };
  static Plan MakePlan(int n, bool inverse);
  // Whether the plan's radices are those the vector stages reproduce.
  bool Supported() const;
  // Whether both directions give the library's bits on a fixed probe.
  bool MatchesLibrary() const;

  int n_;
  Plan forward_, inverse_;
};
