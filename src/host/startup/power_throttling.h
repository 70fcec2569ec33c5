#pragma once
// The process asks the system not to slow it down in the background: a game
// paced by its own clock stutters when its timers are coarsened.

// power_throttling.cpp

/// Switches off the system's execution-speed and timer-resolution throttling
/// for this process where the system has them; nothing elsewhere. The result
/// is not needed: a throttled process only runs less smoothly.
void switch_off_power_throttling();
