#pragma once

#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

// Which vector width the network kernels use. Every width performs exactly the same scalar
// operations per output value, so results never depend on the choice; the widest set the
// processor has is used. Tests narrow it to exercise the narrower kernels as well.
namespace simd {

enum class Isa { kSse, kAvx2, kAvx512 };

// The widest set the processor has, within the limit.
Isa ActiveIsa();
// The widest set the processor has, whatever the limit.
Isa CpuIsa();
// Caps the width (the default is no cap). Set before a network runs, never while one does.
void LimitIsa(Isa widest);

// Vector values of 4, 8 and 16 floats for the kernels. They are passed between always-inlined
// helpers only, so their ABI never crosses a function boundary and GCC's note about it is moot.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
typedef float Float4 __attribute__((vector_size(16)));
typedef float Float8 __attribute__((vector_size(32)));
typedef float Float16 __attribute__((vector_size(64)));

template <class V>
__attribute__((always_inline)) inline V LoadVector(const float* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// GCC compiles a lane-by-lane fill as a chain of inserts, but a shuffle with an all-zero mask
// as one broadcast instruction; clang makes a broadcast of the fill itself.
template <class V>
__attribute__((always_inline)) inline V Broadcast(float x) {
#if defined(__clang__)
  V v;
  for (size_t k = 0; k < sizeof(V) / sizeof(float); ++k)
    v[k] = x;
  return v;
#else
  typedef int Mask __attribute__((vector_size(sizeof(V))));
  V v = {x};
  return __builtin_shuffle(v, Mask{});
#endif
}

#pragma GCC diagnostic pop

// Allocates on cache-line boundaries, so that vector loads at multiples of their width never
// straddle two lines, and leaves new values uninitialised: the kernels write every value they
// later read.
template <class T>
struct CacheAligned {
  using value_type = T;
  static constexpr std::align_val_t kAlignment{64};
  CacheAligned() = default;
  template <class U>
  CacheAligned(const CacheAligned<U>&) {}
  T* allocate(size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), kAlignment)); }
  void deallocate(T* p, size_t) { ::operator delete(p, kAlignment); }
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U>
  bool operator==(const CacheAligned<U>&) const {
    return true;
  }
  template <class U>
  bool operator!=(const CacheAligned<U>&) const {
    return false;
  }
};
using AlignedFloats = std::vector<float, CacheAligned<float>>;

}  // namespace simd
