#pragma once
// The frame loop's events: the window work the last pass left, then every
// queued event through one route, and the pad's hotkeys beside the keyboard's.
// What the route reads and writes of the run comes in an event_scene; what
// other concerns do for it (the pause menu, a restart, a screenshot, the
// renderer's resets) comes as callbacks in it.

#include <SDL3/SDL.h>

#include <functional>

#include "host/controls/controls_host.h"
#include "host/controls/read_controls.h"
#include "host/window/program_window.h"

class Online;
class free_cam_control;
class game_menu;
class program_links;
struct user_settings;

/// The controls' hotkey actions.
enum : int {
    hotkey_none = static_cast<int>(control_hotkey::none),
    hotkey_pause_menu = static_cast<int>(control_hotkey::pause_menu),
    hotkey_next_scale = static_cast<int>(control_hotkey::next_window_scale),
    hotkey_next_shape = static_cast<int>(control_hotkey::next_picture_shape),
};

/// What the events' route reads and writes, and the actions it leaves to others.
struct event_scene {
    user_settings& settings;
    program_window& window;
    program_links& links;          ///< a dropped link
    controls_host controls;        ///< the pads as they come and go
    game_menu* menu;               ///< first to take an event; null before it is made
    free_cam_control* free_cam;    ///< its mouse and its keys; null when not made
    Online* online;                ///< the ready check's Start and the phase; null without a client
    bool& running;                 ///< cleared by a quit
    bool& key_paused;              ///< the P key's pause
    bool& menu_shown_at_pass_start;
    /// Asked again for each event: an event before it may have opened or closed the menu.
    std::function<bool()> menu_shown;
    std::function<void()> open_pause_menu;
    /// The game started again, an Arcade coin setting kept.
    std::function<void()> restart_game;
    /// What a change of the picture's scale or shape works on, as the run stands now.
    std::function<scale_scene()> window_scene;
    /// F12's picture into the screenshots.
    std::function<void()> screenshot;
    /// The renderer's targets (device: its whole device) were reset.
    std::function<void(bool device)> renderer_reset;

    /// The window operations on the program's window.
    window_geometry geometry() const;
};

/// The window work the last pass's events asked for; notes whether the menu is shown as the pass starts.
void before_events(const event_scene& x);
/// Every queued event, each through handle_event.
void handle_events(const event_scene& x);
/// One event: quit, the ready check's Start, links, window bookkeeping, the
/// free camera's mouse, devices, the renderer's resets, the menu, then the
/// host's own handling and its keyboard hotkeys.
void handle_event(const event_scene& x, const SDL_Event& e);
/// The controls' hotkey: the pause menu, the next render scale (1..4) or the next picture shape.
void act_on_hotkey(const event_scene& x, int action);
