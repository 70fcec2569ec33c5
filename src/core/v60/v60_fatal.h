#pragma once
// Fatal core errors and the core's diagnostic log.
//
// A fatal error (an invalid encoding, an unhandled opcode) prints its line and
// jumps back to the thread's recovery point, which v60_cpu::run installs. The
// jump is a longjmp: it skips the frames of the handler and addressing code
// between run and the error without unwinding them, so that code keeps no
// object with a destructor.

#include <csetjmp>

/// The recovery point of this thread, or null outside v60_cpu::run (and step).
/// Code that calls instruction handlers on its own may install one here,
/// saving and restoring the previous value around its use (v60_guarded_call
/// does both).
extern thread_local std::jmp_buf* v60_recovery_point;

/// Calls f under a recovery point of its own and puts the previous one back
/// afterwards; false when a fatal core error ended f.
template <typename F>
bool v60_guarded_call(F&& f) {
    std::jmp_buf here;
    std::jmp_buf* const saved = v60_recovery_point;
    if (setjmp(here) == 0) {
        v60_recovery_point = &here;
        f();
        v60_recovery_point = saved;
        return true;
    }
    v60_recovery_point = saved;
    return false;
}

/// Prints the message and a newline to stderr, then jumps to the recovery
/// point. Without one there is nothing to return to: the process ends.
[[noreturn, gnu::format(printf, 1, 2)]] void v60_fatal(const char* format, ...);

/// Prints the message to stderr, without an added newline, while the
/// environment variable V60_LOG is set (to anything).
[[gnu::format(printf, 1, 2)]] void v60_log(const char* format, ...);
