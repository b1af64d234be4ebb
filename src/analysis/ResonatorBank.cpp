#include "ResonatorBank.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "core/Check.h"

namespace {

template <int kLanes>
using Lanes = std::array<float, kLanes>;

// Per-bin constants of one lane.
struct Lane {
  bool active = false;
  int row = 0;         // output row of this lane
  float half_sin = 0;  // single(0.5 sin w)
  float k1 = 0;        // single(-2 cos w)
  int64_t period = 1;  // one period of the bin frequency in samples
  int i0 = 0;          // Q-map bins around this bin, and the weight of i1
  int i1 = 0;
  double wb = 0.0;
};

// One cascaded pass: its input history and its output history.
template <int kLanes>
struct PassState {
  Lanes<kLanes> x1{}, x2{}, y1{}, y2{};
};

bool IsStrictExtremum(float before, float value, float after) {
  return (value > before && value > after) || (value < before && value < after);
}

// Coefficients of all lanes for one frame.
template <int kLanes>
struct Coefficients {
  const Lanes<kLanes>& alpha;
  const Lanes<kLanes>& one_minus;
  const Lanes<kLanes>& one_plus;
  const Lanes<kLanes>& k1;
};

// The cascade over samples [first, last] with fixed coefficients, the last pass's output stored
// in the ring. The state lives in locals over the whole stretch. Every lane does exactly the
// single-precision operations of the one-bin form, so vector width changes nothing.
template <int kPasses, int kLanes>
inline __attribute__((always_inline)) void FilterStretch(const float* audio, int64_t first,
                                                         int64_t last,
                                                         const Coefficients<kLanes>& c,
                                                         PassState<kLanes>* state, float* ring,
                                                         int64_t mask) {
  // Local copies: the ring stores below cannot alias them, so they stay in registers.
  float alpha[kLanes], one_minus[kLanes], one_plus[kLanes], k1[kLanes];
  for (int l = 0; l < kLanes; ++l) {
    alpha[l] = c.alpha[l];
    one_minus[l] = c.one_minus[l];
    one_plus[l] = c.one_plus[l];
    k1[l] = c.k1[l];
  }
  float x1[kPasses][kLanes], x2[kPasses][kLanes], y1[kPasses][kLanes], y2[kPasses][kLanes];
  for (int p = 0; p < kPasses; ++p) {
    for (int l = 0; l < kLanes; ++l) {
      x1[p][l] = state[p].x1[l];
      x2[p][l] = state[p].x2[l];
      y1[p][l] = state[p].y1[l];
      y2[p][l] = state[p].y2[l];
    }
  }
  for (int64_t n = first; n <= last; ++n) {
    float x[kLanes];
    const float sample = audio[n];
    for (int l = 0; l < kLanes; ++l)
      x[l] = sample;
    for (int p = 0; p < kPasses; ++p) {
      for (int l = 0; l < kLanes; ++l) {
        const float y =
            (alpha[l] * (x[l] - x2[p][l]) - (one_minus[l] * y2[p][l] + k1[l] * y1[p][l])) /
            one_plus[l];
        x2[p][l] = x1[p][l];
        x1[p][l] = x[l];
        y2[p][l] = y1[p][l];
        y1[p][l] = y;
        x[l] = y;
      }
    }
    float* slot = &ring[static_cast<size_t>(n & mask) * kLanes];
    for (int l = 0; l < kLanes; ++l)
      slot[l] = x[l];
  }
  for (int p = 0; p < kPasses; ++p) {
    for (int l = 0; l < kLanes; ++l) {
      state[p].x1[l] = x1[p][l];
      state[p].x2[l] = x2[p][l];
      state[p].y1[l] = y1[p][l];
      state[p].y2[l] = y2[p][l];
    }
  }
}

// Where the compiler can, the stretch is also built for AVX and picked at load time: twice the
// lanes per instruction, the same IEEE operations per lane (no fused multiply-add).
#if defined(__GNUC__) && defined(__x86_64__) && defined(__linux__)
#define IVC_MULTIVERSION __attribute__((target_clones("avx", "default")))
#else
#define IVC_MULTIVERSION
#endif

IVC_MULTIVERSION void FilterOnePass(const float* audio, int64_t first, int64_t last,
                                    const Coefficients<4>& c, PassState<4>* state, float* ring,
                                    int64_t mask) {
  FilterStretch<1, 4>(audio, first, last, c, state, ring, mask);
}

IVC_MULTIVERSION void FilterTwoPasses(const float* audio, int64_t first, int64_t last,
                                      const Coefficients<4>& c, PassState<4>* state, float* ring,
                                      int64_t mask) {
  FilterStretch<2, 4>(audio, first, last, c, state, ring, mask);
}

IVC_MULTIVERSION void FilterOnePass(const float* audio, int64_t first, int64_t last,
                                    const Coefficients<8>& c, PassState<8>* state, float* ring,
                                    int64_t mask) {
  FilterStretch<1, 8>(audio, first, last, c, state, ring, mask);
}

IVC_MULTIVERSION void FilterTwoPasses(const float* audio, int64_t first, int64_t last,
                                      const Coefficients<8>& c, PassState<8>* state, float* ring,
                                      int64_t mask) {
  FilterStretch<2, 8>(audio, first, last, c, state, ring, mask);
}

template <int kLanes>
class GroupFilter {
  using Lanes = ::Lanes<kLanes>;
  using PassState = ::PassState<kLanes>;

 public:
  GroupFilter(const std::vector<float>& audio, const ResonatorPass& pass)
      : audio_(audio), pass_(pass), n_(static_cast<int64_t>(audio.size())) {}

  // Filters up to kLanes bins at once and writes their rows.
  void Run(const std::vector<double>& frequencies, const std::vector<int>& bins, int first,
           int count, std::vector<std::vector<float>>* rows) {
    const double sr = pass_.sample_rate;
    int64_t max_period = 0;
    for (int l = 0; l < count; ++l) {
      const int bin = bins[first + l];
      IVC_CHECK(bin >= 0 && bin < static_cast<int>(frequencies.size()));
      Lane& lane = lanes_[l];
      lane.row = first + l;
      const float f = static_cast<float>(frequencies[bin]);
      // At or above half the sample rate the pole pair leaves the unit circle: no filter.
      if (!(f > 0.0f) || !(f < sr * 0.5))
        continue;
      const float w = static_cast<float>(2.0 * M_PI * f / sr);
      lane.half_sin = static_cast<float>(0.5 * std::sin(static_cast<double>(w)));
      lane.k1 = static_cast<float>(-2.0 * std::cos(static_cast<double>(w)));
      lane.period = static_cast<int64_t>(sr / f + 0.5);
      if (pass_.q_map) {
        const int bq = static_cast<int>(pass_.q_map->size());
        const int b = pass_.bin_count;
        const double p = b > 1 ? (bq - 1) * (static_cast<double>(bin) / (b - 1)) : 0.0;
        lane.i0 = std::min(static_cast<int>(p), bq - 1);
        if (lane.i0 + 1 < bq) {
          lane.i1 = lane.i0 + 1;
          lane.wb = p - lane.i0;
        } else {
          lane.i1 = lane.i0;
          lane.wb = 0.0;
        }
      }
      lane.active = true;
      max_period = std::max(max_period, lane.period);
    }
    if (max_period == 0)
      return;
    // The read-out of a frame looks at most one period either side of its position, and runs
    // as soon as the filters reach its far end, so a ring of 2 periods (+2) is enough.
    int64_t ring_size = 4;
    while (ring_size < 2 * max_period + 2)
      ring_size *= 2;
    ring_mask_ = ring_size - 1;
    ring_.assign(static_cast<size_t>(ring_size) * kLanes, 0.0f);
    max_period_ = max_period;
    Filter(count, rows);
  }

 private:
  int64_t FramePosition(int t) const {
    return static_cast<int64_t>(t * pass_.time_step * pass_.sample_rate);
  }
  int64_t ReadPosition(int t) const {
    return std::min(std::max(FramePosition(t), int64_t{1}), n_ - 2);
  }
  int64_t ReadEnd(int t) const { return std::min(ReadPosition(t) + max_period_, n_ - 1); }
  float Ring(int64_t n, int l) const {
    return ring_[static_cast<size_t>(n & ring_mask_) * kLanes + l];
  }

  double FrameQ(const Lane& lane, int t) const {
    if (!pass_.q_map)
      return pass_.fixed_q;
    const std::vector<std::vector<float>>& m = *pass_.q_map;
    const int tq = static_cast<int>(m[0].size());
    const int frames = pass_.frame_count;
    const double r = (tq - 1) * (static_cast<double>(t) / (frames - 1));
    const int j0 = std::min(static_cast<int>(r), tq - 1);
    int j1 = j0;
    double wt = 0.0;
    if (j0 + 1 < tq) {
      j1 = j0 + 1;
      wt = r - j0;
    }
    const double wb = lane.wb;
    return (1 - wt) * ((1 - wb) * m[lane.i0][j0] + wb * m[lane.i1][j0]) +
           wt * ((1 - wb) * m[lane.i0][j1] + wb * m[lane.i1][j1]);
  }

  // Runs the cascade over samples [first, last] with fixed coefficients and stores the last
  // pass's output in the ring. The state lives in locals over the whole stretch.
  void FilterSamples(int64_t first, int64_t last, const Lanes& alpha, const Lanes& one_minus,
                     const Lanes& one_plus, const Lanes& k1, std::vector<PassState>* state) {
    switch (pass_.passes) {
      case 1:
        FilterOnePass(audio_.data(), first, last,
                      Coefficients<kLanes>{alpha, one_minus, one_plus, k1}, state->data(),
                      ring_.data(), ring_mask_);
        break;
      case 2:
        FilterTwoPasses(audio_.data(), first, last,
                        Coefficients<kLanes>{alpha, one_minus, one_plus, k1}, state->data(),
                        ring_.data(), ring_mask_);
        break;
      default:
        for (int64_t n = first; n <= last; ++n)
          FilterSamplesAnyCount(n, alpha, one_minus, one_plus, k1, state);
    }
  }

  void FilterSamplesAnyCount(int64_t n, const Lanes& alpha, const Lanes& one_minus,
                             const Lanes& one_plus, const Lanes& k1,
                             std::vector<PassState>* state) {
    Lanes x;
    x.fill(audio_[n]);
    for (PassState& s : *state) {
      Lanes y;
      for (int l = 0; l < kLanes; ++l)
        y[l] = (alpha[l] * (x[l] - s.x2[l]) - (one_minus[l] * s.y2[l] + k1[l] * s.y1[l])) /
               one_plus[l];
      s.x2 = s.x1;
      s.x1 = x;
      s.y2 = s.y1;
      s.y1 = y;
      x = y;
    }
    float* slot = &ring_[static_cast<size_t>(n & ring_mask_) * kLanes];
    for (int l = 0; l < kLanes; ++l)
      slot[l] = x[l];
  }

  void Filter(int count, std::vector<std::vector<float>>* rows) {
    const int frames = pass_.frame_count;
    const int passes = pass_.passes;
    const int64_t half = static_cast<int64_t>(pass_.sample_rate * 0.5 * pass_.time_step);
    std::vector<PassState> state(passes);
    Lanes alpha{}, one_minus{}, one_plus{}, k1{};
    int64_t next = 0;  // first sample not yet filtered
    int read_frame = 0;
    int64_t read_end = ReadEnd(0);
    for (int t = 0; t < frames; ++t) {
      int64_t e = n_ - 1;
      if (t != frames - 1) {
        const int64_t pos = std::min(FramePosition(t), n_ - 1);
        e = std::min(pos + half, n_ - 1);
      }
      for (int l = 0; l < kLanes; ++l) {
        const Lane& lane = lanes_[l];
        float a = 0.0f;
        if (l < count && lane.active)
          a = lane.half_sin / static_cast<float>(FrameQ(lane, t));
        alpha[l] = a;
        one_minus[l] = 1.0f - a;
        one_plus[l] = 1.0f + a;
        k1[l] = lane.active ? lane.k1 : 0.0f;
      }
      // Filter up to the next read-out point, read out, go on.
      int64_t n = next;
      while (n <= e) {
        const int64_t stop = read_frame < frames ? std::min(e, read_end) : e;
        FilterSamples(n, stop, alpha, one_minus, one_plus, k1, &state);
        n = stop + 1;
        while (read_frame < frames && read_end <= stop) {
          ReadOut(read_frame, count, rows);
          if (++read_frame < frames)
            read_end = ReadEnd(read_frame);
        }
      }
      next = std::max(next, e + 1);
    }
    IVC_CHECK(read_frame == frames);
  }

  // Envelope at the frame position: the nearest strict extrema within one period before and
  // after it, their magnitudes interpolated linearly at the position.
  void ReadOut(int t, int count, std::vector<std::vector<float>>* rows) const {
    const int64_t s = ReadPosition(t);
    for (int l = 0; l < count; ++l) {
      const Lane& lane = lanes_[l];
      if (!lane.active)
        continue;
      int64_t lo = s - lane.period;
      if (lo <= 0)
        lo = 1;
      int64_t hi = s + lane.period;
      if (hi >= n_)
        hi = n_ - 1;
      int64_t a = -1;
      for (int64_t i = s; i >= lo + 1; --i) {
        if (IsStrictExtremum(Ring(i - 1, l), Ring(i, l), Ring(i + 1, l))) {
          a = i;
          break;
        }
      }
      int64_t b = -1;
      for (int64_t i = s + 1; i <= hi - 1; ++i) {
        if (IsStrictExtremum(Ring(i - 1, l), Ring(i, l), Ring(i + 1, l))) {
          b = i;
          break;
        }
      }
      float amplitude = 0.0f;
      if (a >= 0 && b >= 0) {
        const double q =
            static_cast<float>(static_cast<double>(s - a) / static_cast<double>(b - a));
        amplitude =
            static_cast<float>((1.0 - q) * std::fabs(Ring(a, l)) + q * std::fabs(Ring(b, l)));
      }
      (*rows)[lane.row][t] = amplitude;
    }
  }

  const std::vector<float>& audio_;
  const ResonatorPass& pass_;
  const int64_t n_;
  std::array<Lane, kLanes> lanes_{};
  std::vector<float> ring_;
  int64_t ring_mask_ = 0;
  int64_t max_period_ = 0;
};

}  // namespace

std::vector<std::vector<float>> ResonatorRows(const std::vector<float>& audio,
                                              const ResonatorPass& pass,
                                              const std::vector<double>& frequencies,
                                              const std::vector<int>& bin_indices, int lanes) {
  const int count = static_cast<int>(bin_indices.size());
  std::vector<std::vector<float>> rows(count, std::vector<float>(std::max(pass.frame_count, 0)));
  if (pass.frame_count <= 1 || audio.size() < 3)
    return rows;
  IVC_CHECK(pass.passes >= 1);
  IVC_CHECK(pass.sample_rate > 0.0 && pass.time_step > 0.0);
  if (pass.q_map) {
    IVC_CHECK(!pass.q_map->empty() && !(*pass.q_map)[0].empty());
    for (const auto& row : *pass.q_map)
      IVC_CHECK(row.size() == (*pass.q_map)[0].size());
  }
  IVC_CHECK(lanes == 4 || lanes == 8);
  for (int first = 0; first < count; first += lanes) {
    if (lanes == 4) {
      GroupFilter<4> group(audio, pass);
      group.Run(frequencies, bin_indices, first, std::min(4, count - first), &rows);
    } else {
      GroupFilter<8> group(audio, pass);
      group.Run(frequencies, bin_indices, first, std::min(8, count - first), &rows);
    }
  }
  return rows;
}
