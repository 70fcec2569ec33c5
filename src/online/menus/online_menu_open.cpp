// Opening the online menu: this build's identity the first time, the
// player's look every time, then the online page.

#include "core/board/kestrel.h"
#include "online/menus/online_page.h"
#include "version/version.h"
#include "online/online.h"

menu_page open_online_menu(Online& online, bool& first_done, kestrel& board, OnlineSettings& settings,
                           const std::string& look_name, game_menu& menu, std::function<void()> on_change) {
    if (!first_done) {
        online.build_version = program_version;
        online.identity.game_id = "qk1";
        online.identity.version = qk1net::net_version(program_version);
        online.identity.rom_id = qk1net::rom_identity(board);
        online.identity.name.clear();
        online.identity.choice.clear();
        first_done = true;
    }
    settings.look = look_name;
    // Exactly as typed: a look's name in another case is not that look.
    settings.look_known = [&board](const std::string& name) { return board.look_list().contains(name); };
    return online_menu::page(online, settings, menu, std::move(on_change));
}
