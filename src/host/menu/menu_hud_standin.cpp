// Stand-in for the online match HUD's steps in the frame's drawing: no VS is
// ever shown (vs_until stays 0) and the frame-rate text stays empty.
// TODO: online match HUD: the VS screen with its backdrop and fade, the
// connection line and statistics table, and the frame-rate text.

#include "host/menu/game_menu.h"

void game_menu::vs_expire(u64 now) { static_cast<void>(now); }

void game_menu::vs_follow_menu() {}

void game_menu::draw_vs_badge(int w, int h) {
    static_cast<void>(w);
    static_cast<void>(h);
}
