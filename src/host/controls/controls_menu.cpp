#include "host/controls/controls_menu.h"

#include "host/controls/controls_host.h"

// TODO: menus: the capture and the toasts through game_menu.
void controls_toast(const controls_host&, const std::string&) {}
void controls_capture(const controls_host&, std::string, std::function<bool(const SDL_Event&)>,
                      std::function<void()>) {}
void controls_end_capture(const controls_host&) {}
bool controls_capturing(const controls_host&) { return false; }
void controls_refresh(const controls_host&) {}
