#pragma once
// What a call writes to the log, for the host's tests.

#include <gtest/gtest.h>

#include <string>

/// What a call logs.
template <typename F>
std::string stderr_of(F&& f) {
    ::testing::internal::CaptureStderr();
    f();
    return ::testing::internal::GetCapturedStderr();
}
