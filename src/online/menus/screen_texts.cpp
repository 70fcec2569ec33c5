/*
 * Copies the room code, times its COPIED mark and draws country flags. The two globals hold one
 * copy for all pages: copy_room_code sets them, and copied_shown compares them with the menu's
 * clock and the current stop count.
 */
#include "online/menus/screen_texts.h"

#include <SDL3/SDL.h>

#include "host/menu/game_menu.h"
#include "host/menu/menu_hud.h"
#include "online/online.h"
#include "online/shared_texts.h"

namespace online_menu {

u64 copied_until = 0;
u32 copied_stops = 0;

void copy_room_code(const Online& online, game_menu& menu, bool even_empty) {
    const std::string code = room_code_text(online);
    if (code.empty() && !even_empty) return;
    SDL_SetClipboardText(code.c_str());
    copied_until = menu.now_ms() + 4000;
    copied_stops = online.stop_count;
    menu.rebuild_by(copied_until);
}

bool copied_shown(const Online& online, u64 now_ms) {
    return now_ms < copied_until && online.stop_count == copied_stops;
}

std::string flag_markup(const std::string& country, const std::string& classes) {
    if (country.size() != 2) return {};
    const int i = country_index(country);
    if (i < 0) return {};
    // Each code takes three characters in flag_codes, two of them letters, so index 2 reads from
    // offset 6.
    return "<img class=\"" + classes + "\" sprite=\"flag-" +
           std::string(flag_codes.substr(static_cast<std::size_t>(i) * 3, 2)) + "\"/>";
}

}  // namespace online_menu
