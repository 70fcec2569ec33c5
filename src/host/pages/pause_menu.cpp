// The host's side of the pause menu: opening it, what its pages reach of the
// run's record, and what the loop does around an open menu.

#include <SDL3/SDL.h>

#include "host/host_program.h"
#include "host/menu/game_menu.h"
#include "host/pages/root_page.h"
#include "host/seams/online_standin.h"
#include "host/seams/update_check_standin.h"

namespace {

/// The online phase without an online client: idle.
const int no_online_phase = 0;

} // namespace

bool host_program::menu_shown() const { return menu && menu->shown; }

pause_menu_host host_program::pause_host() {
    const int& phase = online ? online->phase : no_online_phase;
    pause_menu_host h{*menu, settings, running, match_running, phase, online_row};
    // TODO: pause-menu pages: Display, Sound, Game, Arcade, Online, Controls and Cheats.
    h.open_url = &open_release_page;
    h.update_due = [this, at = &phase] {
        return update_check::update_note_due(settings.update_check, settings.update_tag, settings.update_url,
                                             *at != 0 || match_running);
    };
    return h;
}

void host_program::open_pause_menu() {
    if (!menu) return;
    pause_menu_host h = pause_host();
    ::open_pause_menu(h);
}

void host_program::pause_audio_for_menu() {
    // An online match goes on under the menu, and so does its sound.
    const int phase = online ? online->phase : 0;
    const bool want = menu_shown() && phase != 3 && phase != 4;
    if (!audio || want == audio_paused_for_menu) return;
    audio_paused_for_menu = want;
    if (want) SDL_PauseAudioStreamDevice(audio);
    else SDL_ResumeAudioStreamDevice(audio);
}

void host_program::menu_closed() {
    // Buttons still held from the menu must not reach the game as fresh presses.
    for (player_input_state& s : input_states) s.rearm();
    if (settings.changed && !switches.quit_after_set && write_settings(settings, settings_path)) settings.changed = false;
}
