#pragma once
// Stand-in for the gamepad assignment: each player whose pad choice is not
// "none" gets the next gamepad SDL lists, in order.
// TODO: gamepad assignment: pads by GUID text, stick layouts, mappings from
// gamecontrollerdb.txt and settings.ini, swapping, and the test stick.

#include <string>

#include "host/controls/read_controls.h"

// pads_standin.cpp

/// Closes both players' gamepads and opens them afresh; one log line per player given one.
void assign_pads(pad_pair& pads, const std::string& pad_id1, const std::string& pad_id2);
/// Closes both players' gamepads.
void close_pads(pad_pair& pads);
