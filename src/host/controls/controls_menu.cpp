#include "host/controls/controls_menu.h"

#include <utility>

#include "host/controls/controls_host.h"

void controls_toast(const controls_host& h, const std::string& text) {
    if (h.menu && h.menu->toast) h.menu->toast(text, controls_toast_seconds);
}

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
