#pragma once
// Captures what the MB86233 core logs, with MB86233_LOG switched on meanwhile.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

struct mb86233_log_capture {
    mb86233_log_capture() {
        setenv("MB86233_LOG", "1", 1);
        testing::internal::CaptureStderr();
    }
    std::string take() {
        std::string s = testing::internal::GetCapturedStderr();
        unsetenv("MB86233_LOG");
        return s;
    }
};
