// The game's resets and restarts, shared by start-up, the Game page, the
// hotkeys and the end of online play.

#include "host/game/game_restarts.h"

#include <cstdio>
#include <cstring>

#include "core/board/kestrel.h"
#include "core/rec/runtime.h"
#include "host/files/settings_file.h"
#include "host/frame/hold_record.h"
#include "host/game/native_code.h"
#include "host/game/play_style.h"
#include "host/game/saved_looks.h"
#include "host/menu/game_menu.h"
#include "host/pages/page_context.h"
#include "host/picture/window_picture.h"

namespace {

/// The PC style's boot run ends here even when the game never reports ready.
constexpr int max_boot_frames = 900;

} // namespace

void game_restarts::reset(const game_scene& g) const {
    kestrel& board = g.board;
    board.reset();
    // Native code starts afresh at the reset PC with a budget of 0.
    if (!g.code.interpreting) rec::attach(board.cpu);
    // The boot marker goes so that the boot run can see the game write it again.
    std::memset(board.ram_b.data() + 0x17F0, 0, 4);
    if (pc_style) {
        // PC style skips the boot screen: the game boots unseen and unheard.
        board.draw_enabled = false;
        for (int frame = 0; frame < max_boot_frames && !board.boot_flag(); ++frame) board.run_frame();
        board.draw_enabled = true;
        board.audio_out.clear();
    }
    // The fresh game's first pictures follow its frames exactly: no picture
    // between a frame from before the reset (or the unseen boot) and the first
    // one shown.
    g.hold.reset(true);
}

void game_restarts::restart(const game_scene& g, bool keep_coins) const {
    if (g.online_phase == 3) {
        std::fprintf(stderr, "(no restart: an online match's board)\n");
        return;
    }
    kestrel& board = g.board;
    user_settings& settings = g.settings;
    if (keep_coins) keep_arcade_coins(board, settings, pc_style);
    // The restart settles any pending terms; the game runs again at once.
    if (g.pages) g.pages->baseline.held = false;
    if (g.menu) g.menu->close();
    g.key_paused = false;
    apply_saved_looks(board, settings);
    g.code.after_patches(board, settings, g.assets_folder);
    set_looks_switches(board, settings);
    board.set_tile_patch(nullptr);
    // The old picture goes at once: the boot may take a moment.
    if (g.renderer) {
        SDL_SetRenderDrawColor(g.renderer, 0, 0, 0, 255);
        SDL_RenderClear(g.renderer);
        SDL_RenderPresent(g.renderer);
    }
    reset(g);
    // The game reads its options while it boots.
    if (set_style_options(board, settings, pc_style, false)) reset(g);
    g.picture.remake(g.renderer, board, settings);
    g.picture.changed = false;
}

void game_restarts::switch_play_style(const game_scene& g) {
    keep_arcade_coins(g.board, g.settings, pc_style);
    const bool was_arcade = g.settings.arcade_mode == 1;
    pc_style = was_arcade;
    g.settings.arcade_mode = was_arcade ? 0 : 1;
    g.settings.changed = true;
    // Data, not code: the native code stays good.
    if (was_arcade) g.board.apply_rom_patches();
    else g.board.undo_rom_patches();
    restart(g, false);
}
