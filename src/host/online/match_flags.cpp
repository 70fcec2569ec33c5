// The players' flags of an online match over the picture: the board's plates
// say where, the HUD's countries say which.

#include <memory>
#include <string>

#include "core/board/kestrel.h"
#include "host/online/online_hud.h"
#include "host/online/online_pass.h"

void draw_match_flags(online_hud& hud, SDL_Renderer* r, const std::string& assets_folder, kestrel& board) {
    if (hud.countries[0].empty() && hud.countries[1].empty()) return;
    if (!hud.flags) {
        hud.flags = std::make_unique<player_flags>(r, assets_folder, hud.countries);
        hud.flags->spot = [&board](int player) {
            const kestrel_looks::plate_mark& m = board.plate_pos[static_cast<std::size_t>(player)];
            return flag_spot{m.x.load(), m.y.load()};
        };
        hud.flags->added_width = [&board] { return board.video.extra; };
    }
    draw_player_flags(*hud.flags);
}
