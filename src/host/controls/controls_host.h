#pragma once
// What the gamepad operations, the binding captures and the button set-up
// keep for the run, and the view of the host's record they work on: the
// players' open pads, their bindings and the pad mappings in the settings,
// the flag that settings.ini must be written, and the menu that shows their
// prompts and toasts. Main thread only.

#include <SDL3/SDL_joystick.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "host/controls/bindings.h"
#include "host/controls/button_setup.h"
#include "host/controls/controls_menu.h"
#include "host/controls/read_controls.h"

/// Which pad a player had: its kind, and its serial and path where SDL gives them.
struct pad_identity {
    std::string guid;  ///< empty: none
    std::string serial;
    std::string path;
    /// The same pad: the same kind, and the same serial (or, without serials, path) where both have one.
    bool same(const pad_identity& o) const;
};

/// The controls' own state for the run, kept by the host.
struct controls_state {
    /// GUID texts of the joysticks given a generated stick layout: "auto" takes them after real gamepads.
    std::set<std::string> stick_layout_guids;
    /// Joystick connections already examined for a layout (a reconnection has a new id).
    std::set<SDL_JoystickID> seen_joysticks;
    /// Swap pads exchanged two pads the settings can't tell apart; kept for the run only.
    bool pads_swapped = false;
    /// Each player's pad as it was given to them.
    std::array<pad_identity, 2> held{};
    /// The pad each player waits for since it went; it comes back to them.
    std::array<pad_identity, 2> awaited{};
    /// Every pad a player has had this run: one of them coming back is no new pad.
    std::vector<pad_identity> known;
    /// The virtual stick of scripted test runs; null until attached.
    SDL_Joystick* test_stick = nullptr;
    /// The button set-up wizard.
    button_setup setup;
};

/// The parts of the host's record the controls' operations read and change.
struct controls_host {
    controls_state& state;
    pad_pair& pads;  ///< player 1's and player 2's open gamepads
    std::array<player_bindings*, 2> players;
    std::vector<std::string>& pad_mapping;  ///< the settings' mapping lines, in order
    bool& settings_changed;
    const controls_menu* menu = nullptr;  ///< prompts, captures and toasts; null: none shown

    player_bindings& bindings(int player) const { return *players[static_cast<std::size_t>(player & 1)]; }
};
