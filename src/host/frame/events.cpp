// The frame loop's events: the window work the last pass left, then every
// queued event through one route (quit, links, window bookkeeping, devices,
// the menu) and, when the menu does not take it, the host's own handling and
// its keyboard hotkeys, one row of a table each.

#include <SDL3/SDL.h>

#include <algorithm>
#include <array>
#include <cstdio>

#include "host/controls/pad_assignment.h"
#include "host/controls/pad_mappings.h"
#include "host/freecam/free_cam_control.h"
#include "host/host_program.h"
#include "host/menu/game_menu.h"
#include "host/files/screenshots.h"
#include "online/online.h"

namespace {

/// A hotkey: its key, whether it acts with these modifiers for this host, and what it does.
struct hotkey_row {
    SDL_Scancode key;
    bool (*applies)(const host_program& host, SDL_Keymod mod);
    void (*act)(host_program& host);
};

bool always(const host_program&, SDL_Keymod) { return true; }
bool with_alt(const host_program&, SDL_Keymod mod) { return (mod & SDL_KMOD_ALT) != 0; }
/// Outside an online match or watching: one side's pause or restart would part the two machines.
bool offline(const host_program& host, SDL_Keymod) {
    const int phase = host.online ? host.online->phase : 0;
    return phase != 3 && phase != 4;
}
/// F alone, and only while no player has bound it.
bool f_free(const host_program& host, SDL_Keymod mod) {
    if (mod & (SDL_KMOD_CTRL | SDL_KMOD_ALT | SDL_KMOD_GUI)) return false;
    for (const player_bindings* b : {&host.settings.p1, &host.settings.p2})
        for (const auto* keys : {&b->key, &b->key2})
            if (std::find(keys->begin(), keys->end(), SDL_SCANCODE_F) != keys->end()) return false;
    return true;
}

void toggle_fullscreen(host_program& host) {
    window_geometry g = host.geometry();
    g.set_fullscreen(!g.is_fullscreen());
}

bool free_cam_made(const host_program& host, SDL_Keymod) { return host.free_cam != nullptr; }
bool free_cam_shown(const host_program& host, SDL_Keymod) { return host.free_cam && host.free_cam->on(); }

const std::array<hotkey_row, 13> hotkeys{{
    {SDL_SCANCODE_ESCAPE, always, [](host_program& h) { h.open_pause_menu(); }},
    {SDL_SCANCODE_P, offline, [](host_program& h) { h.key_paused = !h.key_paused; }},
    {SDL_SCANCODE_F3, offline, [](host_program& h) { h.restart_game(true); }},
    {SDL_SCANCODE_F4, free_cam_made, [](host_program& h) { h.free_cam->set_on(!h.free_cam->on(), false); }},
    // No pose is ever saved: R asks for the game's eye.
    {SDL_SCANCODE_R, free_cam_shown, [](host_program& h) { h.free_cam->back_to_game_eye(); }},
    {SDL_SCANCODE_F5, always,
     [](host_program& h) { h.window.set_render_scale(h.window_scene(), h.settings.scale % 6 + 1); }},
    {SDL_SCANCODE_F6, always, [](host_program& h) { h.window.step_picture_shape(h.window_scene(), 1); }},
    {SDL_SCANCODE_F9, always,
     [](host_program& h) {
         h.settings.frame_timings = !h.settings.frame_timings;
         h.settings.changed = true;
         // The statistics leave the title: the plain one comes back.
         if (!h.settings.frame_timings) h.window.update_title(*h.board, h.settings, h.renderer.sdl.get());
     }},
    {SDL_SCANCODE_F11, always, toggle_fullscreen},
    {SDL_SCANCODE_RETURN, with_alt, toggle_fullscreen},
    {SDL_SCANCODE_KP_ENTER, with_alt, toggle_fullscreen},
    {SDL_SCANCODE_F, f_free, toggle_fullscreen},
    {SDL_SCANCODE_F12, always,
     [](host_program& h) {
         const u32* pixels = h.picture.pixels(*h.board, h.settings);
         const auto [w, ht] = window_picture::size(*h.board, h.settings);
         h.shots.take(h.data_folder, pixels, w, ht);
     }},
}};

bool is_key_press(const SDL_Event& e) { return e.type == SDL_EVENT_KEY_DOWN && !e.key.repeat; }

/// A Start press answers a room's ready check: player 1's Start key, player
/// 2's when bound, a pad's Start button or either player's bound one. The
/// event goes on to the rest of the route.
void ready_check_start(host_program& h, const SDL_Event& e) {
    if (!h.online || h.online->room2_ready_left() < 0) return;
    constexpr auto start = static_cast<std::size_t>(control_action::start);
    const bool key = is_key_press(e) && (e.key.scancode == h.settings.p1.key[start] ||
                                         (h.settings.p2.key[start] != 0 && e.key.scancode == h.settings.p2.key[start]));
    const bool pad = e.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN &&
                     (e.gbutton.button == SDL_GAMEPAD_BUTTON_START || e.gbutton.button == h.settings.p1.pad[start] ||
                      e.gbutton.button == h.settings.p2.pad[start]);
    if ((key || pad) && h.online->room2_press_start())
        std::fprintf(stderr, "online: Rooms 2: Start pressed (%s): ready\n", key ? "keyboard" : "pad");
}

/// F11, or Enter with an Alt key: the fullscreen keys that still act with the menu open.
bool is_fullscreen_key(const SDL_Event& e) {
    if (!is_key_press(e)) return false;
    if (e.key.scancode == SDL_SCANCODE_F11) return true;
    return (e.key.scancode == SDL_SCANCODE_RETURN || e.key.scancode == SDL_SCANCODE_KP_ENTER) &&
           (e.key.mod & SDL_KMOD_ALT) != 0;
}

} // namespace

void host_program::before_events() {
    if (window.pending_work(window_scene()) && menu) menu->refresh_if_open();
    menu_shown_at_pass_start = menu_shown();
}

void host_program::handle_events() {
    for (SDL_Event e; SDL_PollEvent(&e);) handle_event(e);
}

void host_program::handle_event(const SDL_Event& e) {
    if (e.type == SDL_EVENT_QUIT) running = false;
    ready_check_start(*this, e);
    if (e.type == SDL_EVENT_DROP_FILE && e.drop.data) links.dropped(e.drop.data);
    if (window.note_event(e, settings) && menu) menu->refresh_if_open();
    // The free camera's mouse: counted, then on to the menu.
    if (free_cam && e.type == SDL_EVENT_MOUSE_MOTION && SDL_GetWindowRelativeMouseMode(window.sdl.get()))
        free_cam->mouse_motion(e.motion.xrel, e.motion.yrel);
    if (free_cam && e.type == SDL_EVENT_MOUSE_WHEEL) free_cam->wheel(e.wheel.y);
    if (e.type == SDL_EVENT_JOYSTICK_ADDED) {
        give_stick_layouts(controls);
        return;
    }
    if (e.type == SDL_EVENT_RENDER_TARGETS_RESET || e.type == SDL_EVENT_RENDER_DEVICE_RESET) {
        renderer_reset(e.type == SDL_EVENT_RENDER_DEVICE_RESET);
        return;
    }
    // A key the menu captures for a binding is the menu's, even F11.
    if (menu_shown() && !menu->capture_hook && is_fullscreen_key(e)) {
        toggle_fullscreen(*this);
        return;
    }
    if (menu && menu->handle_event(e)) return;

    switch (e.type) {
    case SDL_EVENT_GAMEPAD_ADDED:
        pad_connected(controls_view(), e.gdevice.which);
        break;
    case SDL_EVENT_GAMEPAD_REMOVED:
        pad_disconnected(controls_view(), e.gdevice.which);
        break;
    case SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED:
        if (window.state.shape == 0) window.picture_follows_window(window_scene());
        break;
    case SDL_EVENT_WINDOW_ENTER_FULLSCREEN:
    case SDL_EVENT_WINDOW_LEAVE_FULLSCREEN:
        if (menu) menu->refresh_if_open();
        if (window.sdl && !(SDL_GetWindowFlags(window.sdl.get()) & SDL_WINDOW_INPUT_FOCUS))
            SDL_RaiseWindow(window.sdl.get());
        break;
    case SDL_EVENT_KEY_DOWN:
        if (e.key.repeat) break;
        for (const hotkey_row& row : hotkeys)
            if (row.key == e.key.scancode && row.applies(*this, e.key.mod)) row.act(*this);
        break;
    default:
        break;
    }
}

void host_program::renderer_reset(bool device) {
    renderer.reset(device, {*board, settings, picture, menu.get(), online_loop.hud.flags, hold.active});
}
