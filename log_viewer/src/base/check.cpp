/*
 * Reports a failed check on standard error with file, line, message and condition, then aborts.
 */
#include "base/check.h"

#include <cstdio>
#include <cstdlib>

namespace check {

void failed(const char* condition, const char* what, const char* file, int line) noexcept {
    std::fprintf(stderr, "pelnora: check failed at %s:%d: %s (%s)\n", file, line, what, condition);
    std::fflush(stderr);
    std::abort();
}

}  // namespace check
