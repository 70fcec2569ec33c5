#pragma once
// Captures what the MB86233 core logs, with MB86233_LOG switched on meanwhile.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/v60/v60_fixture.h" // scoped_env

struct mb86233_log_capture {
    mb86233_log_capture() { testing::internal::CaptureStderr(); }
    /// What was logged; the switch is back as it was from here on.
    std::string take() {
        std::string s = testing::internal::GetCapturedStderr();
        on.reset();
        return s;
    }

    std::optional<scoped_env> on{std::in_place, "MB86233_LOG", "1"};
};
