#include "ResonatorBank.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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
// lanes per instruction, the same IEEE operations per lane (no fused multiply-add). Not under
// the thread sanitizer, whose runtime is not up yet when the loader picks the version.
#if defined(__GNUC__) && defined(__x86_64__) && defined(__linux__)
#if defined(__SANITIZE_THREAD__)
#define IVC_MULTIVERSION
#else
#define IVC_MULTIVERSION __attribute__((target_clones("avx", "default")))
#endif
#define IVC_AVX_GROUPS 1
#else
#define IVC_MULTIVERSION
#define IVC_AVX_GROUPS 0
#endif

IVC_MULTIVERSION void FilterOnePass(const float* audio, int64_t first, int64_t last,
                                    const Coefficients<4>& c, PassState<4>* state, float* ring,
                                    int64_t mask) {
  FilterStretch<1, 4>(audio, first, last, c, state, ring, mask);
}

IVC_MULTIVERSION void FilterTwoPassesPortable(const float* audio, int64_t first, int64_t last,
                                              const Coefficients<4>& c, PassState<4>* state,
                                              float* ring, int64_t mask) {
  FilterStretch<2, 4>(audio, first, last, c, state, ring, mask);
}

IVC_MULTIVERSION void FilterOnePass(const float* audio, int64_t first, int64_t last,
                                    const Coefficients<8>& c, PassState<8>* state, float* ring,
                                    int64_t mask) {
  FilterStretch<1, 8>(audio, first, last, c, state, ring, mask);
}

IVC_MULTIVERSION void FilterTwoPassesPortable(const float* audio, int64_t first, int64_t last,
                                              const Coefficients<8>& c, PassState<8>* state,
                                              float* ring, int64_t mask) {
  FilterStretch<2, 8>(audio, first, last, c, state, ring, mask);
}

// The wide groups: their two-pass form is the AVX one below wherever the processor has it.
template <int kLanes>
void FilterOnePass(const float* audio, int64_t first, int64_t last, const Coefficients<kLanes>& c,
                   PassState<kLanes>* state, float* ring, int64_t mask) {
  FilterStretch<1, kLanes>(audio, first, last, c, state, ring, mask);
}

template <int kLanes>
void FilterTwoPassesPortable(const float* audio, int64_t first, int64_t last,
                             const Coefficients<kLanes>& c, PassState<kLanes>* state, float* ring,
                             int64_t mask) {
  FilterStretch<2, kLanes>(audio, first, last, c, state, ring, mask);
}

#if IVC_AVX_GROUPS
// The two-pass cascade on kGroups vectors of 8 lanes with the whole state in registers. One
// group's recursion is bound by the latency of its division; independent groups fill the wait.
// Pass 1's input history is the samples themselves and pass 2's is pass 1's output history, so
// only the outputs are kept. Each lane does the operations of FilterStretch in its order, and
// the AVX target has no fused multiply-add, so the values are those of the portable form.
//
// It also marks, a sample behind, which lanes' outputs are strict extrema (bit l for lane l of
// extrema[n & mask]), as IsStrictExtremum decides: the read-out then tests one bit a sample.
template <int kGroups>
__attribute__((target("avx"))) void FilterTwoPassesAvx(const float* audio, int64_t first,
                                                       int64_t last,
                                                       const Coefficients<8 * kGroups>& c,
                                                       PassState<8 * kGroups>* state, float* ring,
                                                       uint32_t* extrema, int64_t mask) {
  constexpr int kLanes = 8 * kGroups;
  __m256 alpha[kGroups], one_minus[kGroups], one_plus[kGroups], k1[kGroups];
  __m256 a1[kGroups], a2[kGroups], b1[kGroups], b2[kGroups];  // outputs n-1, n-2 of each pass
  for (int g = 0; g < kGroups; ++g) {
    alpha[g] = _mm256_loadu_ps(&c.alpha[8 * g]);
    one_minus[g] = _mm256_loadu_ps(&c.one_minus[8 * g]);
    one_plus[g] = _mm256_loadu_ps(&c.one_plus[8 * g]);
    k1[g] = _mm256_loadu_ps(&c.k1[8 * g]);
    a1[g] = _mm256_loadu_ps(&state[0].y1[8 * g]);
    a2[g] = _mm256_loadu_ps(&state[0].y2[8 * g]);
    b1[g] = _mm256_loadu_ps(&state[1].y1[8 * g]);
    b2[g] = _mm256_loadu_ps(&state[1].y2[8 * g]);
  }
  __m256 x1 = _mm256_loadu_ps(&state[0].x1[0]);  // every lane holds the same sample
  __m256 x2 = _mm256_loadu_ps(&state[0].x2[0]);
  for (int64_t n = first; n <= last; ++n) {
    const __m256 x = _mm256_broadcast_ss(&audio[n]);
    float* slot = &ring[static_cast<size_t>(n & mask) * kLanes];
    uint32_t marks = 0;
    for (int g = 0; g < kGroups; ++g) {
      const __m256 ya = _mm256_div_ps(
          _mm256_sub_ps(
              _mm256_mul_ps(alpha[g], _mm256_sub_ps(x, x2)),
              _mm256_add_ps(_mm256_mul_ps(one_minus[g], a2[g]), _mm256_mul_ps(k1[g], a1[g]))),
          one_plus[g]);
      const __m256 yb = _mm256_div_ps(
          _mm256_sub_ps(
              _mm256_mul_ps(alpha[g], _mm256_sub_ps(ya, a2[g])),
              _mm256_add_ps(_mm256_mul_ps(one_minus[g], b2[g]), _mm256_mul_ps(k1[g], b1[g]))),
          one_plus[g]);
      // Output n - 1 against n - 2 and n.
      const __m256 above = _mm256_and_ps(_mm256_cmp_ps(b1[g], b2[g], _CMP_GT_OQ),
                                         _mm256_cmp_ps(b1[g], yb, _CMP_GT_OQ));
      const __m256 below = _mm256_and_ps(_mm256_cmp_ps(b1[g], b2[g], _CMP_LT_OQ),
                                         _mm256_cmp_ps(b1[g], yb, _CMP_LT_OQ));
      marks |= static_cast<uint32_t>(_mm256_movemask_ps(_mm256_or_ps(above, below))) << (8 * g);
      a2[g] = a1[g];
      a1[g] = ya;
      b2[g] = b1[g];
      b1[g] = yb;
      _mm256_storeu_ps(slot + 8 * g, yb);
    }
    extrema[(n - 1) & mask] = marks;
    x2 = x1;
    x1 = x;
  }
  for (int g = 0; g < kGroups; ++g) {
    _mm256_storeu_ps(&state[0].x1[8 * g], x1);
    _mm256_storeu_ps(&state[0].x2[8 * g], x2);
    _mm256_storeu_ps(&state[0].y1[8 * g], a1[g]);
    _mm256_storeu_ps(&state[0].y2[8 * g], a2[g]);
    _mm256_storeu_ps(&state[1].x1[8 * g], a1[g]);
    _mm256_storeu_ps(&state[1].x2[8 * g], a2[g]);
    _mm256_storeu_ps(&state[1].y1[8 * g], b1[g]);
    _mm256_storeu_ps(&state[1].y2[8 * g], b2[g]);
  }
}

bool HasAvx() {
  static const bool avx = __builtin_cpu_supports("avx");
  return avx;
}
#endif

// True when it marked the extrema of samples first - 1 to last - 1 as well.
template <int kLanes>
bool FilterTwoPasses(const float* audio, int64_t first, int64_t last, const Coefficients<kLanes>& c,
                     PassState<kLanes>* state, float* ring, uint32_t* extrema, int64_t mask) {
#if IVC_AVX_GROUPS
  if constexpr (kLanes % 8 == 0) {
    if (HasAvx()) {
      FilterTwoPassesAvx<kLanes / 8>(audio, first, last, c, state, ring, extrema, mask);
      return true;
    }
  }
#endif
  (void)extrema;
  FilterTwoPassesPortable(audio, first, last, c, state, ring, mask);
  return false;
}

template <int kLanes>
class GroupFilter {
  static_assert(kLanes <= 32, "one bit a lane in the extremum marks");
  using Lanes = ::Lanes<kLanes>;
  using PassState = ::PassState<kLanes>;

 public:
  GroupFilter(const std::vector<float>& audio, const ResonatorPass& pass)
      : audio_(audio), pass_(pass), n_(static_cast<int64_t>(audio.size())) {}

  // Filters up to kLanes bins at once and writes their rows.
  void Run(const std::vector<double>& frequencies, const std::vector<int>& bins, int first,
           int count, float* const* rows) {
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
    extrema_.assign(static_cast<size_t>(ring_size), 0);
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
  bool Extremum(int64_t n, int l) const {
    return (extrema_[static_cast<size_t>(n & ring_mask_)] >> l) & 1u;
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

  // Runs the cascade over samples [first, last] with fixed coefficients, stores the last
  // pass's output in the ring and marks the strict extrema of samples first - 1 to last - 1.
  // The state lives in locals over the whole stretch.
  void FilterSamples(int64_t first, int64_t last, const Lanes& alpha, const Lanes& one_minus,
                     const Lanes& one_plus, const Lanes& k1, std::vector<PassState>* state) {
    if (pass_.passes == 2 &&
        FilterTwoPasses<kLanes>(audio_.data(), first, last,
                                Coefficients<kLanes>{alpha, one_minus, one_plus, k1}, state->data(),
                                ring_.data(), extrema_.data(), ring_mask_))
      return;
    switch (pass_.passes) {
      case 1:
        FilterOnePass(audio_.data(), first, last,
                      Coefficients<kLanes>{alpha, one_minus, one_plus, k1}, state->data(),
                      ring_.data(), ring_mask_);
        break;
      case 2:
        break;  // filtered above
      default:
        for (int64_t n = first; n <= last; ++n)
          FilterSamplesAnyCount(n, alpha, one_minus, one_plus, k1, state);
    }
    for (int64_t i = std::max<int64_t>(first - 1, 1); i < last; ++i) {
      uint32_t marks = 0;
      for (int l = 0; l < kLanes; ++l)
        marks |= static_cast<uint32_t>(IsStrictExtremum(Ring(i - 1, l), Ring(i, l), Ring(i + 1, l)))
                 << l;
      extrema_[static_cast<size_t>(i & ring_mask_)] = marks;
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

  void Filter(int count, float* const* rows) {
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
  void ReadOut(int t, int count, float* const* rows) const {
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
        if (Extremum(i, l)) {
          a = i;
          break;
        }
      }
      int64_t b = -1;
      for (int64_t i = s + 1; i <= hi - 1; ++i) {
        if (Extremum(i, l)) {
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
      rows[lane.row][t] = amplitude;
    }
  }

  const std::vector<float>& audio_;
  const ResonatorPass& pass_;
  const int64_t n_;
  std::array<Lane, kLanes> lanes_{};
  std::vector<float> ring_;
  std::vector<uint32_t> extrema_;  // per sample of the ring: bit l when lane l is a strict extremum
  int64_t ring_mask_ = 0;
  int64_t max_period_ = 0;
};

}  // namespace

std::vector<std::vector<float>> ResonatorRows(const std::vector<float>& audio,
                                              const ResonatorPass& pass,
                                              const std::vector<double>& frequencies,
                                              const std::vector<int>& bin_indices, int lanes) {
  std::vector<std::vector<float>> rows(bin_indices.size(),
                                       std::vector<float>(std::max(pass.frame_count, 0)));
  std::vector<std::vector<float>*> targets;
  for (auto& row : rows)
    targets.push_back(&row);
  ResonatorRowsInto(audio, pass, frequencies, bin_indices, lanes, targets);
  return rows;
}

void ResonatorRowsInto(const std::vector<float>& audio, const ResonatorPass& pass,
                       const std::vector<double>& frequencies, const std::vector<int>& bin_indices,
                       int lanes, const std::vector<std::vector<float>*>& rows) {
  const int count = static_cast<int>(bin_indices.size());
  IVC_CHECK(rows.size() == bin_indices.size());
  std::vector<float*> out;
  for (std::vector<float>* row : rows) {
    IVC_CHECK(row && row->size() == static_cast<size_t>(std::max(pass.frame_count, 0)));
    std::fill(row->begin(), row->end(), 0.0f);  // the values no lane writes
    out.push_back(row->data());
  }
  if (pass.frame_count <= 1 || audio.size() < 3)
    return;
  IVC_CHECK(pass.passes >= 1);
  IVC_CHECK(pass.sample_rate > 0.0 && pass.time_step > 0.0);
  if (pass.q_map) {
    IVC_CHECK(!pass.q_map->empty() && !(*pass.q_map)[0].empty());
    for (const auto& row : *pass.q_map)
      IVC_CHECK(row.size() == (*pass.q_map)[0].size());
  }
  IVC_CHECK(lanes == 4 || lanes == 8 || lanes == 16 || lanes == 24);
  for (int first = 0; first < count; first += lanes) {
    const int group = std::min(lanes, count - first);
    switch (lanes) {
      case 4:
        GroupFilter<4>(audio, pass).Run(frequencies, bin_indices, first, group, out.data());
        break;
      case 8:
        GroupFilter<8>(audio, pass).Run(frequencies, bin_indices, first, group, out.data());
        break;
      case 16:
        GroupFilter<16>(audio, pass).Run(frequencies, bin_indices, first, group, out.data());
        break;
      default:
        GroupFilter<24>(audio, pass).Run(frequencies, bin_indices, first, group, out.data());
    }
  }
}
