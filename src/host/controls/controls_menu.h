#pragma once
// What the controls use of the menu: the modal capture of the next input for
// binding and the set-up wizard, and toasts, every one shown for 4 seconds.
// Without a menu nothing is shown and no capture runs.

#include <SDL3/SDL_events.h>

#include <functional>
#include <string>

struct controls_host;

// controls_menu.cpp

/// Shows the text as a toast.
void controls_toast(const controls_host& h, const std::string& text);
/// Starts a capture (replacing one that runs); the hook's true ends it, Esc calls on_cancel.
void controls_capture(const controls_host& h, std::string prompt, std::function<bool(const SDL_Event&)> hook,
                      std::function<void()> on_cancel);
/// Ends the capture without its cancel.
void controls_end_capture(const controls_host& h);
/// A capture runs.
bool controls_capturing(const controls_host& h);
/// Rewrites the page shown, when the menu is open.
void controls_refresh(const controls_host& h);
