/*
 * Writes the failure to stderr and flushes before abort, which runs no destructors.
 */
#include "Check.h"

#include <cstdio>
#include <cstdlib>

void ivc_check_failed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "Check failed: %s (%s:%d)\n", condition, file, line);
  std::fflush(stderr);
  std::abort();
}
