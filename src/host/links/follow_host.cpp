/*
 * Gathers references into the run's record and callbacks that capture that record by reference, so
 * it must outlive the returned value and every copy of it.
 */
#include "host/links/follow_host.h"

#include <SDL3/SDL.h>

#include "host/host_program.h"
#include "host/menu/game_menu.h"

link_follow_host follow_host_of(host_program& h) {
    return {*h.online,
            h.settings.online,
            *h.menu,
            [&h] { h.settings.changed = true; },
            [&h] { static_cast<void>(h.netplay.page(h.netplay_scene())); },
            [&h] { h.netplay.open_page(h.netplay_scene()); },
            [&h] { SDL_RaiseWindow(h.window.sdl.get()); },
            h.online_pages.follow_link};
}
