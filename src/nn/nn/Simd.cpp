/*
 * Detects the CPU's instruction set during static initialisation and reports the lower of it and
 * an adjustable cap.
 */
#include "nn/nn/Simd.h"

#include <atomic>

namespace simd {
namespace {

Isa Detect() {
  __builtin_cpu_init();  // may run before the library's own initialisation
  if (__builtin_cpu_supports("avx512f"))
    return Isa::kAvx512;
  if (__builtin_cpu_supports("avx2"))
    return Isa::kAvx2;
  return Isa::kSse;
}

const Isa kCpuIsa = Detect();
std::atomic<int> limit{static_cast<int>(Isa::kAvx512)};

}  // namespace

Isa CpuIsa() {
  return kCpuIsa;
}

Isa ActiveIsa() {
  const int cap = limit.load(std::memory_order_relaxed);
  // Relies on Isa values rising with width: cap kSse on an AVX2 CPU gives kSse.
  return static_cast<int>(kCpuIsa) < cap ? kCpuIsa : static_cast<Isa>(cap);
}

void LimitIsa(Isa widest) {
  limit.store(static_cast<int>(widest), std::memory_order_relaxed);
}

}  // namespace simd
