// The frame loop's events: the window work the last pass left, then every
// queued event through one route (quit, links, window bookkeeping, devices,
// the menu) and, when the menu does not take it, the host's own handling and
// its keyboard hotkeys, one row of a table each; the pad's hotkeys beside them.

#include "host/frame/events.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <array>
#include <cstdio>

#include "host/controls/pad_assignment.h"
#include "host/controls/pad_mappings.h"
#include "host/files/settings_file.h"
#include "host/freecam/free_cam_control.h"
#include "host/links/program_links.h"
#include "host/menu/game_menu.h"
#include "online/online.h"

namespace {

/// A hotkey: its key, whether it acts with these modifiers as the run stands, and what it does.
struct hotkey_row {
    SDL_Scancode key;
    bool (*applies)(const event_scene& x, SDL_Keymod mod);
    void (*act)(const event_scene& x);
};

bool always(const event_scene&, SDL_Keymod) { return true; }
bool with_alt(const event_scene&, SDL_Keymod mod) { return (mod & SDL_KMOD_ALT) != 0; }
/// Outside an online match or watching: one side's pause or restart would part the two machines.
bool offline(const event_scene& x, SDL_Keymod) {
    const int phase = x.online ? x.online->phase : 0;
    return phase != 3 && phase != 4;
}
/// F alone, and only while no player has bound it.
bool f_free(const event_scene& x, SDL_Keymod mod) {
    if (mod & (SDL_KMOD_CTRL | SDL_KMOD_ALT | SDL_KMOD_GUI)) return false;
    for (const player_bindings* b : {&x.settings.p1, &x.settings.p2})
        for (const auto* keys : {&b->key, &b->key2})
            if (std::find(keys->begin(), keys->end(), SDL_SCANCODE_F) != keys->end()) return false;
    return true;
}

void toggle_fullscreen(const event_scene& x) {
    window_geometry g = x.geometry();
    g.set_fullscreen(!g.is_fullscreen());
}

bool free_cam_made(const event_scene& x, SDL_Keymod) { return x.free_cam != nullptr; }
bool free_cam_shown(const event_scene& x, SDL_Keymod) { return x.free_cam && x.free_cam->on(); }

const std::array<hotkey_row, 13> hotkeys{{
    {SDL_SCANCODE_ESCAPE, always, [](const event_scene& x) { x.open_pause_menu(); }},
    {SDL_SCANCODE_P, offline, [](const event_scene& x) { x.key_paused = !x.key_paused; }},
    {SDL_SCANCODE_F3, offline, [](const event_scene& x) { x.restart_game(); }},
    {SDL_SCANCODE_F4, free_cam_made, [](const event_scene& x) { x.free_cam->set_on(!x.free_cam->on(), false); }},
    // No pose is ever saved: R asks for the game's eye.
    {SDL_SCANCODE_R, free_cam_shown, [](const event_scene& x) { x.free_cam->back_to_game_eye(); }},
    {SDL_SCANCODE_F5, always,
     [](const event_scene& x) { x.window.set_render_scale(x.window_scene(), x.settings.scale % 6 + 1); }},
    {SDL_SCANCODE_F6, always, [](const event_scene& x) { x.window.step_picture_shape(x.window_scene(), 1); }},
    {SDL_SCANCODE_F9, always,
     [](const event_scene& x) {
         x.settings.frame_timings = !x.settings.frame_timings;
         x.settings.changed = true;
         // The statistics leave the title: the plain one comes back.
         if (!x.settings.frame_timings) {
             const scale_scene w = x.window_scene();
             x.window.update_title(w.board, x.settings, w.renderer);
         }
     }},
    {SDL_SCANCODE_F11, always, toggle_fullscreen},
    {SDL_SCANCODE_RETURN, with_alt, toggle_fullscreen},
    {SDL_SCANCODE_KP_ENTER, with_alt, toggle_fullscreen},
    {SDL_SCANCODE_F, f_free, toggle_fullscreen},
    {SDL_SCANCODE_F12, always, [](const event_scene& x) { x.screenshot(); }},
}};

bool is_key_press(const SDL_Event& e) { return e.type == SDL_EVENT_KEY_DOWN && !e.key.repeat; }

/// A Start press answers a room's ready check: player 1's Start key, player
/// 2's when bound, a pad's Start button or either player's bound one. The
/// event goes on to the rest of the route.
void ready_check_start(const event_scene& x, const SDL_Event& e) {
    if (!x.online || x.online->room2_ready_left() < 0) return;
    constexpr auto start = static_cast<std::size_t>(control_action::start);
    const bool key = is_key_press(e) && (e.key.scancode == x.settings.p1.key[start] ||
                                         (x.settings.p2.key[start] != 0 && e.key.scancode == x.settings.p2.key[start]));
    const bool pad = e.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN &&
                     (e.gbutton.button == SDL_GAMEPAD_BUTTON_START || e.gbutton.button == x.settings.p1.pad[start] ||
                      e.gbutton.button == x.settings.p2.pad[start]);
    if ((key || pad) && x.online->room2_press_start())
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

window_geometry event_scene::geometry() const {
    return window.geometry(settings, [this] { window.picture_follows_window(window_scene()); });
}

void before_events(const event_scene& x) {
    if (x.window.pending_work(x.window_scene()) && x.menu) x.menu->refresh_if_open();
    x.menu_shown_at_pass_start = x.menu_shown();
}

void handle_events(const event_scene& x) {
    for (SDL_Event e; SDL_PollEvent(&e);) handle_event(x, e);
}

void handle_event(const event_scene& x, const SDL_Event& e) {
    if (e.type == SDL_EVENT_QUIT) x.running = false;
    ready_check_start(x, e);
    if (e.type == SDL_EVENT_DROP_FILE && e.drop.data) x.links.dropped(e.drop.data);
    if (x.window.note_event(e, x.settings) && x.menu) x.menu->refresh_if_open();
    // The free camera's mouse: counted, then on to the menu.
    if (x.free_cam && e.type == SDL_EVENT_MOUSE_MOTION && SDL_GetWindowRelativeMouseMode(x.window.sdl.get()))
        x.free_cam->mouse_motion(e.motion.xrel, e.motion.yrel);
    if (x.free_cam && e.type == SDL_EVENT_MOUSE_WHEEL) x.free_cam->wheel(e.wheel.y);
    if (e.type == SDL_EVENT_JOYSTICK_ADDED) {
        give_stick_layouts(x.controls.state);
        return;
    }
    if (e.type == SDL_EVENT_RENDER_TARGETS_RESET || e.type == SDL_EVENT_RENDER_DEVICE_RESET) {
        x.renderer_reset(e.type == SDL_EVENT_RENDER_DEVICE_RESET);
        return;
    }
    // A key the menu captures for a binding is the menu's, even F11.
    if (x.menu_shown() && !x.menu->capture_hook && is_fullscreen_key(e)) {
        toggle_fullscreen(x);
        return;
    }
    if (x.menu && x.menu->handle_event(e)) return;

    switch (e.type) {
    case SDL_EVENT_GAMEPAD_ADDED:
        pad_connected(x.controls, e.gdevice.which);
        break;
    case SDL_EVENT_GAMEPAD_REMOVED:
        pad_disconnected(x.controls, e.gdevice.which);
        break;
    case SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED:
        if (x.window.state.shape == 0) x.window.picture_follows_window(x.window_scene());
        break;
    case SDL_EVENT_WINDOW_ENTER_FULLSCREEN:
    case SDL_EVENT_WINDOW_LEAVE_FULLSCREEN:
        if (x.menu) x.menu->refresh_if_open();
        if (x.window.sdl && !(SDL_GetWindowFlags(x.window.sdl.get()) & SDL_WINDOW_INPUT_FOCUS))
            SDL_RaiseWindow(x.window.sdl.get());
        break;
    case SDL_EVENT_KEY_DOWN:
        if (e.key.repeat) break;
        for (const hotkey_row& row : hotkeys)
            if (row.key == e.key.scancode && row.applies(x, e.key.mod)) row.act(x);
        break;
    default:
        break;
    }
}

void act_on_hotkey(const event_scene& x, int action) {
    // The pad's hotkeys step as the keyboard's F5 and F6 do, the scale within 1..4.
    if (action == hotkey_next_scale) {
        x.window.set_render_scale(x.window_scene(), x.settings.scale % 4 + 1);
    } else if (action == hotkey_next_shape) {
        x.window.step_picture_shape(x.window_scene(), 1);
    } else if (action == hotkey_pause_menu) {
        x.open_pause_menu();
    }
}
