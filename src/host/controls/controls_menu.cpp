/*
 * Joins the controls to the menu in two layers: menu_operations wraps a game_menu in callbacks,
 * and the controls_ functions call those through the host's view. Both layers check for absence,
 * so callers needn't test for a menu first.
 */
#include "host/controls/controls_menu.h"

#include <utility>

#include "host/controls/controls_host.h"
#include "host/menu/game_menu.h"

// The lambdas hold a reference to the unique_ptr itself, so the menu may be replaced or reset, but
// that pointer must outlive the returned operations.
controls_menu menu_operations(const std::unique_ptr<game_menu>& menu) {
    controls_menu ops;
    ops.capture = [&menu](const std::string& prompt, controls_menu::hook hook, std::function<void()> cancel) {
        if (menu) menu->capture(prompt, std::move(hook), std::move(cancel));
    };
    ops.end_capture = [&menu] {
        if (menu) menu->end_capture();
    };
    ops.capturing = [&menu] { return menu && menu->capture_hook; };
    ops.toast = [&menu](const std::string& text, double seconds) {
        if (menu) menu->toast(text, seconds);
    };
    ops.refresh_if_open = [&menu] {
        if (menu) menu->refresh_if_open();
    };
    return ops;
}

void controls_toast(const controls_host& h, const std::string& text) {
    if (h.menu && h.menu->toast) h.menu->toast(text, controls_toast_seconds);
}

// With no menu, the hook and the cancel are dropped and neither is called.
void controls_capture(const controls_host& h, const std::string& prompt, controls_menu::hook hook,
                      std::function<void()> on_cancel) {
    if (h.menu && h.menu->capture) h.menu->capture(prompt, std::move(hook), std::move(on_cancel));
}

void controls_end_capture(const controls_host& h) {
    if (h.menu && h.menu->end_capture) h.menu->end_capture();
}

bool controls_capturing(const controls_host& h) { return h.menu && h.menu->capturing && h.menu->capturing(); }

void controls_refresh(const controls_host& h) {
    if (h.menu && h.menu->refresh_if_open) h.menu->refresh_if_open();
}
