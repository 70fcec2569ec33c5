#pragma once
// The core's one diagnostic channel: silent unless MB86233_LOG is set.

/// Prints a message to stderr when the environment variable MB86233_LOG is set
/// (looked up each time, so a switch flipped at run time takes effect at once).
[[gnu::format(printf, 1, 2)]] void mb86233_log(const char* format, ...);
