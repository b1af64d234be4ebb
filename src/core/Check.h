#pragma once

// Always-on invariant check: unlike assert() it stays active in release builds, because the
// conditions it guards (tensor shapes, thread counts, buffer bounds) protect memory safety.
// A failed check is a programming error: it prints the condition text and aborts.
[[noreturn]] void ivc_check_failed(const char* condition, const char* file, int line);

#define IVC_CHECK(cond) \
  ((cond) ? static_cast<void>(0) : ::ivc_check_failed(#cond, __FILE__, __LINE__))
