#include "nn/nn/Simd.h"

#include <atomic>

namespace simd {
namespace {

bool CpuHasAvx2() {
  __builtin_cpu_init();  // may run before the library's own initialisation
  return __builtin_cpu_supports("avx2");
}

const bool kCpuHasAvx2 = CpuHasAvx2();
std::atomic<bool> allowed{true};

}  // namespace

bool UseAvx2() {
  return kCpuHasAvx2 && allowed.load(std::memory_order_relaxed);
}

void AllowAvx2(bool allow) {
  allowed.store(allow, std::memory_order_relaxed);
}

}  // namespace simd
