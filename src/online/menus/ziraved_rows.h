#pragma once
// The fighter a player plays online: the "Your fighter" row of the online
// settings page (normal, random, a seed, or one of the secret characters) and
// the Seed row under it on which a seed is typed with keys or a pad (the
// names and the typing are the host menu's, which the Cheats page shares).

#include <SDL3/SDL_events.h>

#include <functional>
#include <string>
#include <vector>

#include "host/menu/fighter_names.h"
#include "host/menu/menu_page.h"

class Online;
class game_menu;
struct OnlineSettings;

namespace online_menu {

// ziraved_rows.cpp

/// The seed being typed on the settings page, for the whole run (not saved).
struct SeedState {
    bool typing = false;   ///< the Seed row is capturing keys
    bool pending = false;  ///< Seed chosen without a usable seed: Random until one is typed
    std::string typed;     ///< upper-case letters, at most 12
    std::string refusal;   ///< why the typed seed was not taken; empty none
};

/// The one state, made on first use.
SeedState& seed_state();

/// Appends the "Your fighter" row and, for a seed, the Seed row under it, to
/// the rows of the settings page being built. Nothing changes while an online
/// activity runs.
void ziraved_rows(Online& online, OnlineSettings& settings, game_menu& menu, std::function<void()> on_change,
                  std::vector<menu_item>& rows);

}  // namespace online_menu
