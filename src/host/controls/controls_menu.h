#pragma once
// What the controls use of the menu: the modal capture of the next input for
// binding and the set-up wizard, toasts (every one shown for 4 seconds) and
// the refresh of the page shown. The host fills it from its menu; an empty
// operation, or no menu at all, shows nothing and runs no capture.

#include <SDL3/SDL_events.h>

#include <functional>
#include <memory>
#include <string>

class game_menu;
struct controls_host;

/// The menu's operations the controls call.
struct controls_menu {
    using hook = std::function<bool(const SDL_Event&)>;
    /// Starts a capture with its prompt, replacing one that runs; the hook's true ends it, Esc calls the cancel.
    std::function<void(const std::string& prompt, hook, std::function<void()> cancel)> capture;
    /// Ends the capture without its cancel.
    std::function<void()> end_capture;
    /// A capture runs.
    std::function<bool()> capturing;
    /// Shows the text as a toast for the seconds given.
    std::function<void(const std::string& text, double seconds)> toast;
    /// Rewrites the page shown, when the menu is open.
    std::function<void()> refresh_if_open;
};

/// How long the controls' toasts stay.
inline constexpr double controls_toast_seconds = 4.0;

// controls_menu.cpp

/// The operations on the host's menu, looked up at each call: nothing while it has none.
controls_menu menu_operations(const std::unique_ptr<game_menu>& menu);

// The operations through the host's view, each nothing without a menu.

void controls_toast(const controls_host& h, const std::string& text);
void controls_capture(const controls_host& h, const std::string& prompt, controls_menu::hook hook,
                      std::function<void()> on_cancel);
void controls_end_capture(const controls_host& h);
bool controls_capturing(const controls_host& h);
void controls_refresh(const controls_host& h);
