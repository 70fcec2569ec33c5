#pragma once
// Stand-in for what the pause menu's pages use of the online menus: the
// display names of the game's extra fighters.
// TODO: online menus: ziraved_name_text moves there with the same behaviour.

#include <string>

#include "host/tr/lookup.h"

/// The display name of the game's extra fighter with this index (1 to 7: the
/// Cheats page's secret characters); empty outside them.
inline std::string ziraved_name_text(unsigned index) {
    static const char* const names[] = {"", "Oket", "Talv", "Wendov", "Ossin", "Ledra", "Fyor", "Vexel"};
    if (index >= 8) return {};
    // The early Orvek and the three Brevik brothers carry a note.
    if (index == 3) return tr::format(tr::C_SECRET_EARLY, {{"name", names[index]}});
    if (index >= 4 && index <= 6) return tr::format(tr::C_SECRET_BREVIK, {{"name", names[index]}});
    return names[index];
}
