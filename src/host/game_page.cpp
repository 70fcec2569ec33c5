// The Game page's restarts, and the reset and restart they share with start-up.

#include <cstdio>
#include <cstring>

#include "core/rec/runtime.h"
#include "host/host_program.h"
#include "host/online_standin.h"

namespace {

/// Keeps a valid coin setting the game holds in Arcade style, when it is new.
void keep_arcade_coins(const kestrel& board, user_settings& settings, bool pc_style) {
    const int coins = board.coin_setting();
    if (pc_style || coins < 0 || coins == settings.arcade_coins) return;
    settings.arcade_coins = coins;
    settings.changed = true;
}

} // namespace

// TODO: restart and reset: the PC style's boot run until the game is ready.
void host_program::reset_board() {
    board->reset();
    // The fresh game's first frames are shown as they come.
    hold.reset(true);
    // Native code starts afresh at the reset PC with a budget of 0.
    if (!interpreting) rec::attach(board->cpu);
    // The boot marker goes so that the boot run can see the game write it again.
    std::memset(board->ram_b.data() + 0x17F0, 0, 4);
}

void host_program::restart_game(bool keep_coins) {
    if (online && online->phase == 3) {
        std::fprintf(stderr, "(no restart: an online match's board)\n");
        return;
    }
    if (keep_coins) keep_arcade_coins(*board, settings, pc_style);
    // TODO: menus, cheats and looks: close the menu; the fighter looks, the
    // no-time-limit cheat and the looks' code patches, and native code made
    // again (or the fallback) when they changed the image.
    reset_board();
    // TODO: game options: the coin setting and game assignments of the style.
}

void host_program::game_page_reset() { restart_game(true); }

void host_program::game_page_play_style() {
    keep_arcade_coins(*board, settings, pc_style);
    const bool was_arcade = settings.arcade_mode == 1;
    pc_style = was_arcade;
    settings.arcade_mode = was_arcade ? 0 : 1;
    settings.changed = true;
    // Data, not code: the native code stays good.
    if (was_arcade) board->apply_rom_patches();
    else board->undo_rom_patches();
    restart_game(false);
}
