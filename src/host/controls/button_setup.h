#pragma once
// The button set-up wizard: reads a player's pad as a raw joystick, asks for
// the four directions, Guard, Punch, Kick, Start and Menu in turn, and from
// the answers makes a gamepad mapping line for that kind of pad, which SDL
// takes at once and settings.ini keeps for the next starts. It runs one step
// per pass of the frame loop while the menu holds its capture.

#include <SDL3/SDL_joystick.h>
#include <SDL3/SDL_timer.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/types.h"

struct controls_host;

/// The wizard's record; idle while player is -1.
struct button_setup {
    s32 player = -1;                ///< 0 or 1 while it runs
    SDL_Joystick* joystick = nullptr;  ///< the player's pad opened a second time, raw
    s32 step = 0;                   ///< the control asked now, 0 to 8
    bool waiting_release = false;   ///< everything on the pad must be let go first
    u64 since = 0;                  ///< ms at the start of the current wait
    bool skip = false;              ///< Delete or Backspace: the next step records a skip
    std::vector<std::string> fields;  ///< each answered step's source ("b3", "h0.1", "+a2"), empty when skipped
    std::vector<s16> rest;          ///< each axis's value when the wizard started
    std::string old_mapping;        ///< SDL's mapping for the pad when the wizard started
    /// The millisecond clock of the waits.
    std::function<u64()> clock = [] { return static_cast<u64>(SDL_GetTicks()); };
};

/// Steps in the wizard, and how long a wait lasts before it gives up.
inline constexpr int button_setup_steps = 9;
inline constexpr u64 button_setup_wait_ms = 10000;

// button_setup.cpp

/// The Set up buttons row: starts the wizard on the player's pad (a toast when it has none).
void button_setup_start(const controls_host& h, int player);
/// Shows the current step's prompt as the menu's capture.
void button_setup_prompt(const controls_host& h);
/// The capture's cancel (Esc, or the menu closing): stops without changing anything.
void button_setup_stop(const controls_host& h);
/// One step, every pass of the frame loop after the events; nothing while idle.
void button_setup_step(const controls_host& h);
/// After the last answer: the mapping made, given to SDL, kept and bound.
void button_setup_finish(const controls_host& h);

/// The mapping line the answers make: the answered targets, what the old
/// mapping had for the rest, the left stick when axes 0 and 1 rest centred,
/// and the pad's other buttons on the targets still free.
std::string button_setup_line(const std::string& guid, const std::string& name, const std::vector<std::string>& fields,
                              std::string_view old_mapping, const std::vector<s16>& rest, int buttons);
