// The host's side of the pause menu: opening it, what its pages reach of the
// run, and what the loop does around an open menu.

#include "host/pages/pause_wiring.h"

#include <cstdio>
#include <utility>

#include "core/board/kestrel.h"
#include "host/files/settings_file.h"
#include "host/freecam/free_cam_control.h"
#include "host/menu/game_menu.h"
#include "host/pages/page_context.h"
#include "host/pages/root_page.h"
#include "host/picture/window_picture.h"
#include "host/render/program_renderer.h"
#include "host/render/render_state.h"
#include "host/render/renderer_choice.h"
#include "host/sound/match_sound.h"
#include "host/updates/update_notice.h"
#include "host/window/display_rows.h"
#include "host/window/render_scale.h"
#include "online/online.h"
#include "online/room2.h"
#include "tr/line.h"

namespace {

/// The online phase without an online client: idle.
const int no_online_phase = 0;

} // namespace

pause_menu_wiring::pause_menu_wiring(pause_scene scene) : m_scene(std::move(scene)) {}

pause_menu_wiring::~pause_menu_wiring() = default;

bool pause_menu_wiring::menu_shown() const { return m_scene.menu && m_scene.menu->shown; }

pause_menu_host pause_menu_wiring::menu_host() {
    pause_scene& x = m_scene;
    const int& phase = x.online ? x.online->phase : no_online_phase;
    pause_menu_host h{*x.menu, x.settings, x.running, x.match_running, phase, online_row};
    page_context* c = &page_host();
    h.display = [c] { return display_page(*c); };
    h.sound = [c] { return sound_page(*c); };
    h.game = [c] { return game_page(*c); };
    h.arcade = [c] { open_arcade_page(*c); };
    h.cheats = [c] { return cheats_page(*c); };
    h.controls = [c] { return controls_page(*c); };
    h.online = x.online_page;
    if (x.online && x.online_pages.match_rows)
        h.match_rows = [&x](std::vector<menu_item>& rows) {
            x.online_pages.match_rows(*x.online, x.settings.online, *x.menu, [&x] { x.settings.changed = true; }, rows);
        };
    h.open_url = &open_release_page;
    h.update_due = [this] { return update_note_due(m_scene.settings, online_under_way()); };
    return h;
}

bool pause_menu_wiring::online_under_way() const {
    const pause_scene& x = m_scene;
    return x.match_running || (x.online && (x.online->phase != 0 || x.online->room2->member));
}

page_context& pause_menu_wiring::page_host() {
    if (pages) return *pages;
    pause_scene& x = m_scene;
    pages.reset(new page_context{*x.menu, x.settings, *x.board, x.audio});
    page_context& c = *pages;
    user_settings& s = x.settings;
    kestrel& b = *x.board;
    c.borderless = [&x] { return x.window.state.borderless_fullscreen; };
    c.render_scale = [&b, &s] { return saved_render_scale(b.video.scale, s.scale); };
    c.gpu_draws_3d = [&b] { return b.gpu3d_on && b.gpu3d_state.renderer; };
    c.display_refresh = [&x] {
        const SDL_DisplayMode* mode = SDL_GetCurrentDisplayMode(SDL_GetDisplayForWindow(x.window.sdl.get()));
        return mode ? mode->refresh_rate : 0.0f;
    };
    // The colour pass finds out on its first try whether this renderer can take it.
    c.colour_note = [&x, &s] {
        return colour_rows_note(s.crt_colours != 0 || s.brightness != 100 || s.gamma != 100,
                                x.picture.output.colour.failed);
    };
    c.apply_scale = [&x](int scale) { x.window.set_render_scale(x.window_scene(), scale); };
    c.apply_picture_shape = [&x] { x.window.set_picture_shape(x.window_scene(), x.settings.picture_shape); };
    c.set_fullscreen = [&x](bool on) { x.geometry().set_fullscreen(on); };
    c.step_window_size = [&x](int d) { x.geometry().step_window_size(d); };
    // The row has flipped the setting; the renderer follows it when it can.
    c.apply_vsync = [&x](bool on) {
        if (x.renderer.sdl) SDL_SetRenderVSync(x.renderer.sdl.get(), on ? 1 : 0);
    };
    c.step_frame_limit = [&s](int d) { step_frame_limit(s, d); };
    c.step_renderer_3d = [&x](int d) {
        if (x.menu) x.menu->toast("", 0);
        if (!renderer_3d_row_changed({x.settings, *x.board, x.renderer.choice}, d)) return;
        x.redraw_paused();
        x.log_render_state("the player's 3D renderer");
    };
    c.renderer_3d_text = [&x, &s] { return tr::render(::renderer_3d_text(s.renderer_3d, x.renderer.choice)); };
    c.forget_gpu_crash = [&x] {
        ::forget_gpu_crash(x.renderer.choice);
        if (x.menu) x.menu->toast("", 0);
    };
    c.log_render_state = x.log_render_state;
    c.redraw_paused = x.redraw_paused;
    c.set_smooth_off = [&b](bool off) { b.whole_frames_only = off; };
    c.set_sky_smooth = [&b](bool on) { b.set_sky_smooth(on); };
    c.set_boss_colour = [&b](int colour) { b.boss_colour = colour; };
    // The match sound thread loads the word: one atomic exchange.
    c.publish_match_volumes = [](u32 word) { match_sound_volumes.exchange(word); };
    c.restart_game = x.restart_game;
    c.switch_play_style = x.switch_play_style;
    c.request_service_menu = [&x] {
        // The controls hold the cabinet's test switch once the game has booted; the game must run to see it.
        service_menu_request = true;
        x.key_paused = false;
    };
    c.reopen_game_page = [&c] { reopen_game_page(c); };
    c.root_page = [this] {
        pause_menu_host h = menu_host();
        return root_page(h);
    };
    c.set_title = [this] {
        pause_menu_host h = menu_host();
        title_pause_menu(h);
    };
    // The first lookup makes the list: a pause while the menu holds the machine still.
    c.is_look_name = [&b](const std::string& name) { return b.look_list().contains(name); };
    c.controls = x.controls;
    if (x.free_cam) {
        c.free_cam_switch = &x.free_cam->menu_copy;
        c.free_cam_locked = [&x] { return x.free_cam->online(); };
    }
    return c;
}

void pause_menu_wiring::open() {
    if (!m_scene.menu) return;
    pause_menu_host h = menu_host();
    ::open_pause_menu(h);
}

void pause_menu_wiring::pause_audio_for_menu() {
    pause_scene& x = m_scene;
    // An online match goes on under the menu, and so does its sound.
    const int phase = x.online ? x.online->phase : 0;
    const bool want = menu_shown() && phase != 3 && phase != 4;
    if (!x.audio || want == audio_paused_for_menu) return;
    audio_paused_for_menu = want;
    if (want) SDL_PauseAudioStreamDevice(x.audio);
    else SDL_ResumeAudioStreamDevice(x.audio);
}

void pause_menu_wiring::menu_closed() {
    pause_scene& x = m_scene;
    user_settings& settings = x.settings;
    // Buttons still held from the menu must not reach the game as fresh presses.
    for (player_input_state& s : x.input_states) s.rearm();
    rearm_keys(settings.p1, settings.p2);
    if (settings.changed && !x.quit_after_set && write_settings(settings, x.settings_path)) settings.changed = false;
    // A change of the game's terms on the Arcade or Cheats page, not undone, restarts the game.
    if (pages && restart_due(pages->baseline, *x.board, settings)) {
        std::fprintf(stderr, "menu: the game's options or fighters changed: the game restarts\n");
        x.restart_game(true);
    }
}
