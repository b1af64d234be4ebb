#pragma once

#include <cstddef>
#include <cstring>

// Which vector width the convolution kernels use. Both widths perform exactly the same scalar
// operations per output cell, so results never depend on the choice; AVX2 is used when the
// processor has it. Tests switch it off to exercise the baseline (SSE) kernels as well.
namespace simd {

bool UseAvx2();
// Allows AVX2 when the processor has it (the default), or forbids it. Set before a network runs,
// never while one does.
void AllowAvx2(bool allowed);

// Vector values of 4 and 8 floats for the kernels. They are passed between always-inlined
// helpers only, so their ABI never crosses a function boundary and GCC's note about it is moot.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
typedef float Float4 __attribute__((vector_size(16)));
typedef float Float8 __attribute__((vector_size(32)));

template <class V>
__attribute__((always_inline)) inline V LoadVector(const float* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class V>
__attribute__((always_inline)) inline V Broadcast(float x) {
  V v;
  for (size_t k = 0; k < sizeof(V) / sizeof(float); ++k)
    v[k] = x;
  return v;
}

#pragma GCC diagnostic pop

}  // namespace simd
