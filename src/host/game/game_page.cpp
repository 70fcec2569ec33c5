// The Game page's restarts, and the reset and restart they share with start-up.

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstring>

#include "core/rec/runtime.h"
#include "host/game/play_style.h"
#include "host/game/saved_looks.h"
#include "host/host_program.h"
#include "host/menu/game_menu.h"
#include "host/pages/page_context.h"
#include "online/online.h"

namespace {

/// The PC style's boot run ends here even when the game never reports ready.
constexpr int max_boot_frames = 900;

} // namespace

void host_program::reset_board() {
    board->reset();
    // Native code starts afresh at the reset PC with a budget of 0.
    if (!code.interpreting) rec::attach(board->cpu);
    // The boot marker goes so that the boot run can see the game write it again.
    std::memset(board->ram_b.data() + 0x17F0, 0, 4);
    if (pc_style) {
        // PC style skips the boot screen: the game boots unseen and unheard.
        board->draw_enabled = false;
        for (int frame = 0; frame < max_boot_frames && !board->boot_flag(); ++frame) board->run_frame();
        board->draw_enabled = true;
        board->audio_out.clear();
    }
    // The fresh game's first pictures follow its frames exactly: no picture
    // between a frame from before the reset (or the unseen boot) and the first
    // one shown.
    hold.reset(true);
}

void host_program::restart_game(bool keep_coins) {
    if (online && online->phase == 3) {
        std::fprintf(stderr, "(no restart: an online match's board)\n");
        return;
    }
    if (keep_coins) keep_arcade_coins(*board, settings, pc_style);
    // The restart settles any pending terms; the game runs again at once.
    if (pause.pages) pause.pages->baseline.held = false;
    if (menu) menu->close();
    key_paused = false;
    apply_saved_looks(*board, settings);
    code.after_patches(*board, settings, assets_folder);
    set_looks_switches(*board, settings);
    board->set_tile_patch(nullptr);
    // The old picture goes at once: the boot may take a moment.
    if (renderer.sdl) {
        SDL_SetRenderDrawColor(renderer.sdl.get(), 0, 0, 0, 255);
        SDL_RenderClear(renderer.sdl.get());
        SDL_RenderPresent(renderer.sdl.get());
    }
    reset_board();
    // The game reads its options while it boots.
    if (set_style_options(*board, settings, pc_style, false)) reset_board();
    picture.remake(renderer.sdl.get(), *board, settings);
    picture.changed = false;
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
