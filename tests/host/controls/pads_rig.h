#pragma once
// The gamepad operations on a live SDL: the controls' run state, the
// settings' mapping lines and changed flag, and the view the operations take.

#include <functional>
#include <string>
#include <vector>

#include "controls_rig.h"
#include "host/controls/controls_host.h"
#include "host/controls/pad_assignment.h"

namespace controls_test {

class PadsTest : public ControlsTest {
protected:
    void TearDown() override {
        close_pads(pads);
        ControlsTest::TearDown();
    }
    controls_host view() { return {state, pads, {&bindings[0], &bindings[1]}, mappings, changed, nullptr}; }
    /// What the call wrote to the log.
    static std::string log_of(const std::function<void()>& call) {
        ::testing::internal::CaptureStderr();
        call();
        return ::testing::internal::GetCapturedStderr();
    }

    controls_state state;
    std::vector<std::string> mappings;
    bool changed = false;
};

} // namespace controls_test
