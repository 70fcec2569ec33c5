// Leaving online play on the host: the board, its sound and the overlay back
// for playing alone; or, for a member of a room, only the match's
// presentation ended.

#include <SDL3/SDL.h>

#include <cstdio>

#include "core/board/kestrel.h"
#include "host/game/board_setup.h"
#include "host/game/match_memories.h"
#include "host/game/native_code.h"
#include "host/menu/game_menu.h"
#include "host/online/online_play.h"
#include "host/sound/online_sounds.h"
#include "tr/lookup.h"
#include "online/online.h"

namespace {

/// What both ends share: the match sound board stopped, the plates and the
/// HUD's names emptied, the queued sound dropped, the cards and the
/// connection line gone, no input bits held over.
void end_presentation(online_play& play, const online_scene& x, bool banner_too) {
    if (x.sounds.match) x.sounds.match->stop();
    x.board->clear_player_names();
    online_hud& hud = play.loop.hud;
    hud.names = {};
    hud.countries = {};
    hud.streaks = {};
    if (x.audio) SDL_ClearAudioStream(x.audio);
    if (x.menu) {
        x.menu->notice("", "", "");
        if (banner_too) x.menu->banner("", "", "");
        x.menu->end_vs();
        x.menu->set_net("", 0);
    }
    play.loop.held_bits = 0;
}

}  // namespace

void online_play::match_over(const online_scene& x) {
    online_hud& hud = loop.hud;
    const bool was_on = hud.match_on || loop.online_board;
    if (hud.match_on)
        std::fprintf(stderr, "online: the match ended at frame %lld; back to playing alone\n",
                     static_cast<long long>(x.board->frame_counter));
    hud.match_on = false;
    end_presentation(*this, x, true);
    kestrel& board = *x.board;
    if (loop.online_board) {
        // The only hook a match puts in the board.
        board.sound_command_hook = nullptr;
        x.sounds.give_back(board);
        // The board's own I/O board, work RAM, EEPROM and ranking names.
        x.match_set_aside.put_back(board);
        loop.online_board = false;
    }
    set_fight_options(board, x.settings);
    if (x.pc_style) board.apply_rom_patches();
    else board.undo_rom_patches();
    if (x.menu) x.menu->set_title(tr::get(tr::TITLE_PAUSED));
    x.code.end_snapshot_watch(*x.board);
    x.restart_game();
    if (was_on && x.menu && x.menu->loaded()) open_page(x);
    if (x.audio) {
        // The device follows the menu, as the pass's own pause does.
        x.audio_paused_for_menu = x.menu_shown();
        if (x.audio_paused_for_menu) SDL_PauseAudioStreamDevice(x.audio);
        else SDL_ResumeAudioStreamDevice(x.audio);
    }
}

void online_play::room2_match_over(const online_scene& x) {
    online_hud& hud = loop.hud;
    if (hud.match_on)
        std::fprintf(stderr, "online: Rooms 2: the room's match over for this player at frame %lld; still in the room\n",
                     static_cast<long long>(x.board->frame_counter));
    hud.match_on = false;
    end_presentation(*this, x, false);
}
