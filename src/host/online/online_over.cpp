// Leaving online play on the host: the board, its sound and the overlay back
// for playing alone; or, for a member of a room, only the match's
// presentation ended.

#include <SDL3/SDL.h>

#include <cstdio>

#include "host/host_program.h"
#include "host/menu/game_menu.h"
#include "host/online/online_pass.h"
#include "tr/lookup.h"
#include "online/online.h"

namespace {

/// What both ends share: the match sound board stopped, the plates and the
/// HUD's names emptied, the queued sound dropped, the cards and the
/// connection line gone, no input bits held over.
void end_presentation(host_program& h, bool banner_too) {
    if (h.sounds.match) h.sounds.match->stop();
    h.board->clear_player_names();
    online_hud& hud = h.online_loop.hud;
    hud.names = {};
    hud.countries = {};
    hud.streaks = {};
    if (h.audio) SDL_ClearAudioStream(h.audio);
    if (h.menu) {
        h.menu->notice("", "", "");
        if (banner_too) h.menu->banner("", "", "");
        h.menu->end_vs();
        h.menu->set_net("", 0);
    }
    h.online_loop.held_bits = 0;
}

}  // namespace

void online_match_over(host_program& h) {
    online_hud& hud = h.online_loop.hud;
    const bool was_on = hud.match_on || h.online_loop.online_board;
    if (hud.match_on)
        std::fprintf(stderr, "online: the match ended at frame %lld; back to playing alone\n",
                     static_cast<long long>(h.board->frame_counter));
    hud.match_on = false;
    end_presentation(h, true);
    kestrel& board = *h.board;
    if (h.online_loop.online_board) {
        // The only hook a match puts in the board.
        board.sound_command_hook = nullptr;
        h.sounds.give_back(board);
        // The board's own I/O board, work RAM, EEPROM and ranking names.
        h.match_set_aside.put_back(board);
        h.online_loop.online_board = false;
    }
    h.set_fight_options();
    if (h.pc_style) board.apply_rom_patches();
    else board.undo_rom_patches();
    if (h.menu) h.menu->set_title(tr::get(tr::TITLE_PAUSED));
    h.code.end_snapshot_watch(*h.board);
    h.restart_game(true);
    if (was_on && h.menu && h.menu->loaded()) h.open_online_page();
    if (h.audio) {
        // The device follows the menu, as the pass's own pause does.
        h.pause.audio_paused_for_menu = h.menu_shown();
        if (h.pause.audio_paused_for_menu) SDL_PauseAudioStreamDevice(h.audio);
        else SDL_ResumeAudioStreamDevice(h.audio);
    }
}

void room2_match_over(host_program& h) {
    online_hud& hud = h.online_loop.hud;
    if (hud.match_on)
        std::fprintf(stderr, "online: Rooms 2: the room's match over for this player at frame %lld; still in the room\n",
                     static_cast<long long>(h.board->frame_counter));
    hud.match_on = false;
    end_presentation(h, false);
}
