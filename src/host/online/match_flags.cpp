// The players' flags of an online match over the picture: the board's plates
// say where, the HUD's countries say which.

#include <memory>

#include "host/host_program.h"
#include "host/online/online_pass.h"

void draw_match_flags(host_program& h) {
    online_hud& hud = h.online_loop.hud;
    if (hud.countries[0].empty() && hud.countries[1].empty()) return;
    if (!hud.flags) {
        hud.flags = std::make_unique<player_flags>(h.renderer.sdl.get(), h.assets_folder, hud.countries);
        kestrel& b = *h.board;
        hud.flags->spot = [&b](int player) {
            const kestrel_looks::plate_mark& m = b.plate_pos[static_cast<std::size_t>(player)];
            return flag_spot{m.x.load(), m.y.load()};
        };
        hud.flags->added_width = [&b] { return b.video.extra; };
    }
    draw_player_flags(*hud.flags);
}
