/*
 * Forwards printf-style diagnostics to stderr while an environment variable exists, whatever its
 * value.
 */
#include "core/cxu/mb86233_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

void mb86233_log(const char* format, ...) {
    if (!std::getenv("MB86233_LOG")) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}
