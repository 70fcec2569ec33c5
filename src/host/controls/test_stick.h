#pragma once
// The virtual stick of scripted test runs: a joystick SDL doesn't know as a
// gamepad (ten buttons, a hat and two axes), which the test script presses.

#include <span>

#include "core/common/types.h"
#include "host/startup/start_switches.h"

struct controls_state;

/// A script entry acts at its pass and is undone this many passes later.
inline constexpr s64 test_stick_hold = 8;

// test_stick.cpp

/// Attaches the test stick and keeps it open in the state; logs what SDL made of it.
void attach_test_stick(controls_state& state);
/// One script entry at its pass (pressed) or eight passes later (released):
/// 'b' a button, 'h' hat 0, '+' and '-' an axis to its ends, 'p' attaches
/// the stick, 'q' ends the run.
void test_stick_entry(controls_state& state, char action, s32 number, s64 pass, bool pressed);
/// The script's entries due in this pass of the frame loop: releases first, then presses, each in list order.
void test_stick_pass(controls_state& state, std::span<const vjoy_entry> list, s64 pass);
