#include "core/v60/v60_fatal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

thread_local std::jmp_buf* v60_recovery_point = nullptr;

void v60_fatal(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    if (std::jmp_buf* point = v60_recovery_point) std::longjmp(*point, 1);
    std::fputs("v60: a fatal core error outside a run; stopping\n", stderr);
    std::abort();
}

void v60_log(const char* format, ...) {
    // Looked up on every call, so the switch can change while the program runs.
    if (!std::getenv("V60_LOG")) return;
    std::va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}
