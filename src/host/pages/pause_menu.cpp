// The host's side of the pause menu: opening it, what its pages reach of the
// run's record, and what the loop does around an open menu.

#include <SDL3/SDL.h>

#include <cstdio>

#include "host/freecam/free_cam_control.h"
#include "host/host_program.h"
#include "host/menu/game_menu.h"
#include "host/pages/page_context.h"
#include "host/pages/root_page.h"
#include "online/online.h"
#include "online/room2.h"
#include "host/sound/match_sound.h"
#include "host/window/render_scale.h"
#include "host/window/display_rows.h"
#include "host/updates/update_notice.h"

namespace {

/// The online phase without an online client: idle.
const int no_online_phase = 0;

} // namespace

bool host_program::menu_shown() const { return menu && menu->shown; }

pause_menu_host host_program::pause_host() {
    const int& phase = online ? online->phase : no_online_phase;
    pause_menu_host h{*menu, settings, loop.running, netplay.match_running, phase, online_row};
    page_context* c = &page_host();
    h.display = [c] { return display_page(*c); };
    h.sound = [c] { return sound_page(*c); };
    h.game = [c] { return game_page(*c); };
    h.arcade = [c] { open_arcade_page(*c); };
    h.cheats = [c] { return cheats_page(*c); };
    h.controls = [c] { return controls_page(*c); };
    h.online = [this] { return netplay.page(netplay_scene()); };
    if (online && online_pages.match_rows)
        h.match_rows = [this](std::vector<menu_item>& rows) {
            online_pages.match_rows(*online, settings.online, *menu, [this] { settings.changed = true; }, rows);
        };
    h.open_url = &open_release_page;
    h.update_due = [this] { return update_note_due(settings, online_under_way()); };
    return h;
}

bool host_program::online_under_way() const {
    return netplay.match_running || (online && (online->phase != 0 || online->room2->member));
}

page_context& host_program::page_host() {
    if (pages) return *pages;
    pages.reset(new page_context{*menu, settings, *board, audio});
    page_context& c = *pages;
    user_settings& s = settings;
    kestrel& b = *board;
    c.borderless = [this] { return window.state.borderless_fullscreen; };
    c.render_scale = [&b, &s] { return saved_render_scale(b.video.scale, s.scale); };
    c.gpu_draws_3d = [&b] { return b.gpu3d_on && b.gpu3d_state.renderer; };
    c.display_refresh = [this] {
        const SDL_DisplayMode* mode = SDL_GetCurrentDisplayMode(SDL_GetDisplayForWindow(window.sdl.get()));
        return mode ? mode->refresh_rate : 0.0f;
    };
    // The colour pass finds out on its first try whether this renderer can take it.
    c.colour_note = [this, &s] {
        return colour_rows_note(s.crt_colours != 0 || s.brightness != 100 || s.gamma != 100,
                                picture.output.colour.failed);
    };
    c.apply_scale = [this](int scale) { window.set_render_scale(window_scene(), scale); };
    c.apply_picture_shape = [this] { window.set_picture_shape(window_scene(), settings.picture_shape); };
    c.set_fullscreen = [this](bool on) { geometry().set_fullscreen(on); };
    c.step_window_size = [this](int d) { geometry().step_window_size(d); };
    // The row has flipped the setting; the renderer follows it when it can.
    c.apply_vsync = [this](bool on) {
        if (renderer.sdl) SDL_SetRenderVSync(renderer.sdl.get(), on ? 1 : 0);
    };
    c.step_frame_limit = [&s](int d) { step_frame_limit(s, d); };
    c.step_renderer_3d = [this](int d) {
        if (menu) menu->toast("", 0);
        if (!renderer_3d_row_changed(choice(), d)) return;
        redraw_paused();
        log_render_state("the player's 3D renderer");
    };
    c.renderer_3d_text = [this, &s] { return tr::render(::renderer_3d_text(s.renderer_3d, renderer.choice)); };
    c.forget_gpu_crash = [this] {
        ::forget_gpu_crash(renderer.choice);
        if (menu) menu->toast("", 0);
    };
    c.log_render_state = [this](const char* reason) { log_render_state(reason); };
    c.redraw_paused = [this] { redraw_paused(); };
    c.set_smooth_off = [&b](bool off) { b.whole_frames_only = off; };
    c.set_sky_smooth = [&b](bool on) { b.set_sky_smooth(on); };
    c.set_boss_colour = [&b](int colour) { b.boss_colour = colour; };
    // The match sound thread loads the word: one atomic exchange.
    c.publish_match_volumes = [](u32 word) { match_sound_volumes.exchange(word); };
    c.restart_game = [this](bool keep_coins) { restart_game(keep_coins); };
    c.switch_play_style = [this] { game.switch_play_style(game_view()); };
    c.request_service_menu = [this] {
        // The controls hold the cabinet's test switch once the game has booted; the game must run to see it.
        service_menu_request = true;
        loop.key_paused = false;
    };
    c.reopen_game_page = [&c] { reopen_game_page(c); };
    c.root_page = [this] {
        pause_menu_host h = pause_host();
        return root_page(h);
    };
    c.set_title = [this] {
        pause_menu_host h = pause_host();
        title_pause_menu(h);
    };
    // The first lookup makes the list: a pause while the menu holds the machine still.
    c.is_look_name = [&b](const std::string& name) { return b.look_list().contains(name); };
    c.controls = [this] { return controls_view(); };
    if (free_cam) {
        c.free_cam_switch = &free_cam->menu_copy;
        c.free_cam_locked = [this] { return free_cam->online(); };
    }
    return c;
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
    rearm_keys(settings.p1, settings.p2);
    if (settings.changed && !switches.quit_after_set && write_settings(settings, settings_path)) settings.changed = false;
    // A change of the game's terms on the Arcade or Cheats page, not undone, restarts the game.
    if (pages && restart_due(pages->baseline, *board, settings)) {
        std::fprintf(stderr, "menu: the game's options or fighters changed: the game restarts\n");
        restart_game(true);
    }
}
