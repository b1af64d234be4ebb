#include "nn/nn/LineFft.h"

#include <kiss_fftr.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>

#include "nn/nn/Simd.h"

// The wide-vector helpers below are always inlined into their callers, so the ABI note that GCC
// gives for 32-byte vector values never applies.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

constexpr int kLanes = LineFft::kLanes;

template <class V>
__attribute__((always_inline)) inline V Load(const float* p) {
  return simd::LoadVector<V>(p);
}

template <class V>
__attribute__((always_inline)) inline void Store(float* p, const V& v) {
  std::memcpy(p, &v, sizeof v);
}

// Complex values of kLanes lines: element e's real parts at re + e * kLanes, imaginary parts at
// im + e * kLanes (pointers already offset to the lanes a vector covers).
struct Lines {
  float* re;
  float* im;
};

}  // namespace

LineFft::Plan LineFft::MakePlan(int n, bool inverse) {
  // As the library makes them: the radices (powers of 4, then of 2, then remaining primes), the
  // twiddles in double precision rounded to float, and the split twiddles of the real transform.
  Plan plan;
  plan.inverse = inverse;
  const int nfft = n / 2;
  int rest = nfft, p = 4;
  const double floor_sqrt = std::floor(std::sqrt(static_cast<double>(nfft)));
  do {
    while (rest % p) {
      p = p == 4 ? 2 : p == 2 ? 3 : p + 2;
      if (p > floor_sqrt)
        p = rest;
    }
    rest /= p;
    plan.factors.push_back(p);
    plan.factors.push_back(rest);
  } while (rest > 1);
  // Where the deepest stage takes each element from: position sum(q_d * m_d) holds input
  // sum(q_d * (product of the radices above stage d)), q_d running over stage d's radix.
  plan.order.assign(1, 0);
  int above = 1;
  for (size_t s = 0; s < plan.factors.size(); s += 2) {
    const int radix = plan.factors[s], m = plan.factors[s + 1];
    std::vector<int> next(plan.order.size() * radix);
    // Positions so far are multiples of this stage's part length times radix; within a part of
    // length radix * m the digit q moves by m.
    for (size_t e = 0; e < plan.order.size(); ++e)
      for (int q = 0; q < radix; ++q)
        next[e * radix + q] = plan.order[e] + q * above;
    plan.order = std::move(next);
    above *= radix;
    (void)m;
  }
  plan.twiddle_re.resize(nfft);
  plan.twiddle_im.resize(nfft);
  for (int i = 0; i < nfft; ++i) {
    const double pi = 3.141592653589793238462643383279502884197169399375105820974944;
    double phase = -2 * pi * i / nfft;
    if (inverse)
      phase *= -1;
    plan.twiddle_re[i] = static_cast<float>(std::cos(phase));
    plan.twiddle_im[i] = static_cast<float>(std::sin(phase));
  }
  plan.super_re.resize(nfft / 2);
  plan.super_im.resize(nfft / 2);
  for (int i = 0; i < nfft / 2; ++i) {
    double phase = -3.14159265358979323846264338327 * (static_cast<double>(i + 1) / nfft + .5);
    if (inverse)
      phase *= -1;
    plan.super_re[i] = static_cast<float>(std::cos(phase));
    plan.super_im[i] = static_cast<float>(std::sin(phase));
  }
  return plan;
}

namespace {

// The stages, each lane doing the library's operations in its order (products, then sums as
// grouped here; never fused).
template <class V>
__attribute__((always_inline)) inline void Radix2(Lines out, size_t fstride, const float* tw_re,
                                                  const float* tw_im, int m) {
  for (int k = 0; k < m; ++k) {
    const float wr = tw_re[k * fstride], wi = tw_im[k * fstride];
    float* f0r = out.re + k * kLanes;
    float* f0i = out.im + k * kLanes;
    float* f1r = out.re + (k + m) * kLanes;
    float* f1i = out.im + (k + m) * kLanes;
    const V ar = Load<V>(f1r), ai = Load<V>(f1i), br = Load<V>(f0r), bi = Load<V>(f0i);
    const V a = ar * wr, b = ai * wi;
    const V ti = ar * wi + ai * wr;
    Store(f1r, (br + b) - a);
    Store(f1i, bi - ti);
    Store(f0r, (br + a) - b);
    Store(f0i, bi + ti);
  }
}

template <class V>
__attribute__((always_inline)) inline void Radix4(Lines out, size_t fstride, const float* tw_re,
                                                  const float* tw_im, int m, bool inverse) {
  for (int k = 0; k < m; ++k) {
    const size_t t1 = k * fstride, t2 = 2 * t1, t3 = 3 * t1;
    const float w1r = tw_re[t1], w1i = tw_im[t1];
    const float w2r = tw_re[t2], w2i = tw_im[t2];
    const float w3r = tw_re[t3], w3i = tw_im[t3];
    float* r[4];
    float* i[4];
    for (int q = 0; q < 4; ++q) {
      r[q] = out.re + (k + q * m) * kLanes;
      i[q] = out.im + (k + q * m) * kLanes;
    }
    const V f0r = Load<V>(r[0]), f0i = Load<V>(i[0]), f1r = Load<V>(r[1]), f1i = Load<V>(i[1]);
    const V f2r = Load<V>(r[2]), f2i = Load<V>(i[2]), f3r = Load<V>(r[3]), f3i = Load<V>(i[3]);
    const V s0r = f1r * w1r - f1i * w1i;
    const V s0i = f1i * w1r + f1r * w1i;
    const V s2i = f3i * w3r + f3r * w3i;
    const V s1i = f2i * w2r + f2r * w2i;
    const V n0r = (f0r + f2r * w2r) - f2i * w2i;
    const V n0i = f0i + s1i;
    const V s5r = (f0r + f2i * w2i) - f2r * w2r;
    const V s5i = f0i - s1i;
    const V s3i = s2i + s0i;
    const V s4r = (s0r - f3r * w3r) + f3i * w3i;
    const V s3r = (s0r - f3i * w3i) + f3r * w3r;
    Store(r[2], n0r - s3r);
    Store(i[2], n0i - s3i);
    Store(r[0], s3r + n0r);
    Store(i[0], s3i + n0i);
    const V s4i = s0i - s2i;
    const V negative_s4i = s2i - s0i;
    if (inverse) {
      Store(r[1], negative_s4i + s5r);
      Store(i[1], s4r + s5i);
      Store(r[3], s4i + s5r);
      Store(i[3], s5i - s4r);
    } else {
      Store(r[1], s4i + s5r);
      Store(i[1], s5i - s4r);
      Store(r[3], negative_s4i + s5r);
      Store(i[3], s4r + s5i);
    }
  }
}

// The library's recursion, unrolled: the sub-transforms of a stage work on disjoint parts, so
// doing every part of the deepest stage first, then of the stage above, performs the same
// operations on the same values. Element e of the input is at in + e * in_stride floats.
template <class V>
__attribute__((always_inline)) inline void Stages(Lines out, const float* in_re, const float* in_im,
                                                  size_t in_stride, const std::vector<int>& factors,
                                                  const std::vector<int>& order, const float* tw_re,
                                                  const float* tw_im, bool inverse) {
  const int n = static_cast<int>(order.size());
  for (int e = 0; e < n; ++e) {
    Store(out.re + e * kLanes, Load<V>(in_re + order[e] * in_stride));
    Store(out.im + e * kLanes, Load<V>(in_im + order[e] * in_stride));
  }
  const int stages = static_cast<int>(factors.size()) / 2;
  size_t fstride = n;
  for (int d = stages - 1; d >= 0; --d) {
    const int p = factors[2 * d], m = factors[2 * d + 1];
    fstride /= p;  // the product of the radices above this stage
    for (int b = 0; b < n; b += p * m) {
      const Lines part{out.re + b * kLanes, out.im + b * kLanes};
      if (p == 4)
        Radix4<V>(part, fstride, tw_re, tw_im, m, inverse);
      else
        Radix2<V>(part, fstride, tw_re, tw_im, m);
    }
  }
}

}  // namespace

// Defined outside the class so that the vector type stays out of the header.
struct LineFftKernels {
  template <class V>
  static void Forward(const LineFft& f, const float* x, float* re, float* im, float* scratch);
  template <class V>
  static void Inverse(const LineFft& f, const float* re, const float* im, float* x, float* scratch);
};

template <class V>
__attribute__((always_inline)) inline void LineFftKernels::Forward(const LineFft& f, const float* x,
                                                                   float* re, float* im,
                                                                   float* scratch) {
  constexpr int kVector = sizeof(V) / sizeof(float);
  const LineFft::Plan& st = f.forward_;
  const int ncfft = f.n_ / 2;
  float* tmp_re = scratch;
  float* tmp_im = scratch + ncfft * kLanes;
  for (int h = 0; h < kLanes; h += kVector) {
    // The real line read as ncfft complex values (even samples real, odd imaginary).
    Stages<V>({tmp_re + h, tmp_im + h}, x + h, x + kLanes + h, 2 * kLanes, st.factors, st.order,
              st.twiddle_re.data(), st.twiddle_im.data(), false);
    const V dc_r = Load<V>(tmp_re + h), dc_i = Load<V>(tmp_im + h);
    Store(re + h, dc_r + dc_i);
    Store(re + ncfft * kLanes + h, dc_r - dc_i);
    Store(im + h, V{});
    Store(im + ncfft * kLanes + h, V{});
    for (int k = 1; k <= ncfft / 2; ++k) {
      const V ar = Load<V>(tmp_re + k * kLanes + h), ai = Load<V>(tmp_im + k * kLanes + h);
      const V br = Load<V>(tmp_re + (ncfft - k) * kLanes + h);
      const V bi = Load<V>(tmp_im + (ncfft - k) * kLanes + h);
      const V f2r = ar - br, f2i = bi + ai, f1r = br + ar, f1i = ai - bi;
      const float wr = st.super_re[k - 1], wi = st.super_im[k - 1];
      const V twi = (f2i * wr) + (f2r * wi);
      Store(re + k * kLanes + h, ((f1r + f2r * wr) - f2i * wi) * 0.5f);
      Store(im + k * kLanes + h, (f1i + twi) * 0.5f);
      Store(re + (ncfft - k) * kLanes + h, ((f1r + f2i * wi) - f2r * wr) * 0.5f);
      Store(im + (ncfft - k) * kLanes + h, ((bi - ai) + twi) * 0.5f);
    }
  }
}

template <class V>
__attribute__((always_inline)) inline void LineFftKernels::Inverse(const LineFft& f,
                                                                   const float* re, const float* im,
                                                                   float* x, float* scratch) {
  constexpr int kVector = sizeof(V) / sizeof(float);
  const LineFft::Plan& st = f.inverse_;
  const int ncfft = f.n_ / 2;
  float* tmp_re = scratch;
  float* tmp_im = scratch + ncfft * kLanes;
  float* out_re = scratch + 2 * ncfft * kLanes;
  float* out_im = scratch + 3 * ncfft * kLanes;
  for (int h = 0; h < kLanes; h += kVector) {
    const V r0 = Load<V>(re + h), rn = Load<V>(re + ncfft * kLanes + h);
    Store(tmp_re + h, r0 + rn);
    Store(tmp_im + h, r0 - rn);
    for (int k = 1; k <= ncfft / 2; ++k) {
      const V fr = Load<V>(re + k * kLanes + h), fi = Load<V>(im + k * kLanes + h);
      const V nr = Load<V>(re + (ncfft - k) * kLanes + h);
      const V ni = Load<V>(im + (ncfft - k) * kLanes + h);
      const V fekr = nr + fr, tr = fr - nr, ti = ni + fi, feki = fi - ni;
      const float wr = st.super_re[k - 1], wi = st.super_im[k - 1];
      const V foki = (ti * wr) + (tr * wi);
      Store(tmp_re + k * kLanes + h, (fekr + tr * wr) - ti * wi);
      Store(tmp_im + k * kLanes + h, feki + foki);
      Store(tmp_re + (ncfft - k) * kLanes + h, (fekr + ti * wi) - tr * wr);
      Store(tmp_im + (ncfft - k) * kLanes + h, (ni - fi) + foki);
    }
    Stages<V>({out_re + h, out_im + h}, tmp_re + h, tmp_im + h, kLanes, st.factors, st.order,
              st.twiddle_re.data(), st.twiddle_im.data(), true);
    for (int t = 0; t < ncfft; ++t) {
      Store(x + 2 * t * kLanes + h, Load<V>(out_re + t * kLanes + h));
      Store(x + (2 * t + 1) * kLanes + h, Load<V>(out_im + t * kLanes + h));
    }
  }
}

namespace {

void ForwardSse(const LineFft& f, const float* x, float* re, float* im, float* scratch) {
  LineFftKernels::Forward<simd::Float4>(f, x, re, im, scratch);
}

__attribute__((target("avx2"))) void ForwardAvx2(const LineFft& f, const float* x, float* re,
                                                 float* im, float* scratch) {
  LineFftKernels::Forward<simd::Float8>(f, x, re, im, scratch);
}

void InverseSse(const LineFft& f, const float* re, const float* im, float* x, float* scratch) {
  LineFftKernels::Inverse<simd::Float4>(f, re, im, x, scratch);
}

__attribute__((target("avx2"))) void InverseAvx2(const LineFft& f, const float* re, const float* im,
                                                 float* x, float* scratch) {
  LineFftKernels::Inverse<simd::Float8>(f, re, im, x, scratch);
}

}  // namespace

LineFft::LineFft(int n) : n_(n), forward_(MakePlan(n, false)), inverse_(MakePlan(n, true)) {}

void LineFft::Forward(const float* x, float* re, float* im, float* scratch) const {
  if (simd::ActiveIsa() == simd::Isa::kSse)
    ForwardSse(*this, x, re, im, scratch);
  else
    ForwardAvx2(*this, x, re, im, scratch);
}

void LineFft::Inverse(const float* re, const float* im, float* x, float* scratch) const {
  if (simd::ActiveIsa() == simd::Isa::kSse)
    InverseSse(*this, re, im, x, scratch);
  else
    InverseAvx2(*this, re, im, x, scratch);
}

bool LineFft::Supported() const {
  // Radix 4 stages and a last radix 2 stage of one butterfly group, over at least 8 points: the
  // stage forms reproduced above (the library builds other forms for other cases).
  if (n_ < 16 || (n_ & (n_ - 1)) != 0)
    return false;
  for (size_t s = 0; s < forward_.factors.size(); s += 2) {
    const int p = forward_.factors[s], m = forward_.factors[s + 1];
    if (!(p == 4 || (p == 2 && m == 1 && s > 0)))
      return false;
  }
  return true;
}

bool LineFft::MatchesLibrary() const {
  kiss_fftr_cfg forward = kiss_fftr_alloc(n_, 0, nullptr, nullptr);
  kiss_fftr_cfg inverse = kiss_fftr_alloc(n_, 1, nullptr, nullptr);
  bool same = forward && inverse;
  const int bins = n_ / 2 + 1;
  std::vector<float> x(static_cast<size_t>(n_) * kLanes), re(bins * kLanes), im(bins * kLanes);
  std::vector<float> y(x.size()), scratch(ScratchFloats());
  std::vector<float> line(n_), back(n_);
  std::vector<kiss_fft_cpx> spectrum(bins);
  uint32_t state = 12345;
  const float specials[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 3.0f};
  for (int probe = 0; probe < 4 && same; ++probe) {
    for (size_t k = 0; k < x.size(); ++k) {
      state = state * 1664525u + 1013904223u;
      x[k] = probe % 2 ? specials[(state >> 16) % 6]
                       : static_cast<float>(static_cast<int>(state >> 8) % 20000 - 10000) * 1e-3f;
    }
    Forward(x.data(), re.data(), im.data(), scratch.data());
    Inverse(re.data(), im.data(), y.data(), scratch.data());
    for (int lane = 0; lane < kLanes && same; ++lane) {
      for (int t = 0; t < n_; ++t)
        line[t] = x[t * kLanes + lane];
      kiss_fftr(forward, line.data(), spectrum.data());
      kiss_fftri(inverse, spectrum.data(), back.data());
      for (int j = 0; j < bins; ++j)
        same = same && std::memcmp(&spectrum[j].r, &re[j * kLanes + lane], sizeof(float)) == 0 &&
               std::memcmp(&spectrum[j].i, &im[j * kLanes + lane], sizeof(float)) == 0;
      for (int t = 0; t < n_; ++t)
        same = same && std::memcmp(&back[t], &y[t * kLanes + lane], sizeof(float)) == 0;
    }
  }
  kiss_fftr_free(forward);
  kiss_fftr_free(inverse);
  return same;
}

const LineFft* LineFft::ForLength(int n) {
  static std::mutex mutex;
  static std::map<int, std::unique_ptr<LineFft>> made;  // null where the library must serve
  std::lock_guard<std::mutex> lock(mutex);
  auto found = made.find(n);
  if (found == made.end()) {
    std::unique_ptr<LineFft> fft;
    if (n >= 16 && (n & (n - 1)) == 0) {
      fft = std::make_unique<LineFft>(n);
      if (!fft->Supported() || !fft->MatchesLibrary())
        fft.reset();
    }
    found = made.emplace(n, std::move(fft)).first;
  }
  return found->second.get();
}
