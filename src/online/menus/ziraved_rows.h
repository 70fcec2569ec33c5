#pragma once
// The fighter a player plays online: the "Your fighter" row of the online
// settings page (normal, random, a seed, or one of the secret characters) and
// the Seed row under it on which a seed is typed with keys or a pad; the
// secret characters' names, which the Cheats page shows too.

#include <SDL3/SDL_events.h>

#include <functional>
#include <string>
#include <vector>

#include "host/menu/menu_page.h"

class Online;
class game_menu;
struct OnlineSettings;

// ziraved_rows.cpp

/// The display name of the game's extra fighter with this index (0 to 7; 1 to
/// 7 are the secret characters), in the current language; empty from 8 on.
std::string ziraved_name_text(unsigned index);

/// What one event does to a seed being typed (letters A to Z, at most 12).
enum class seed_key {
    none,    ///< not a seed typing event: nothing changed
    edited,  ///< a letter added, removed or turned (or refused at the maximum)
    play,    ///< Enter, keypad Enter or the pad's South: play the typed seed
    cancel,  ///< the pad's East: stop typing
};
/// Applies a key or pad event to the typed seed: letters and Backspace, the
/// pad's Up / Down turning the last letter (wrapping), Right copying it, Left
/// removing it.
seed_key seed_typing_key(std::string& typed, const SDL_Event& e);

namespace online_menu {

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
