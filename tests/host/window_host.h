#pragma once
// The host's record with a real window and SDL's software renderer on the X
// display, and the boot program's board set up from the settings as start-up
// sets it up: for the tests of the window, the picture and the events.

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "core/board/board_fixture.h"
#include "core/board/boot_program.h"
#include "host/game/board_setup.h"
#include "host/host_program.h"
#include "online/online.h"
#include "stderr_of.h"

struct window_host {
    board_test::clean_env env;
    host_program host;

    /// settings_for lays the test's settings over the defaults before the board is built.
    template <typename F>
    explicit window_host(F&& settings_for, int w = 1366, int h = 768) {
        if (!SDL_InitSubSystem(SDL_INIT_VIDEO)) throw std::runtime_error(SDL_GetError());
        settings_for(host.settings);
        host.window.state.shape = host.settings.picture_shape;
        host.board = make_board(boot_program::regions(), host.settings, host.pass_pic);
        host.window.sdl.reset(
            SDL_CreateWindow("Ringfall", w, h, SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIGH_PIXEL_DENSITY));
        if (!host.window.sdl) throw std::runtime_error(SDL_GetError());
        SDL_SyncWindow(host.window.sdl.get());
        host.renderer.sdl.reset(SDL_CreateRenderer(host.window.sdl.get(), "software"));
        if (!host.renderer.sdl) throw std::runtime_error(SDL_GetError());
        host.window.start_picture(host.window_scene());
    }
    window_host() : window_host([](user_settings&) {}) {}
    ~window_host() {
        host.picture.texture.reset();
        host.renderer.sdl.reset();
        host.window.sdl.reset();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    /// The picture texture's size.
    std::pair<int, int> texture_size() const {
        float w = 0, h = 0;
        if (host.picture.texture) SDL_GetTextureSize(host.picture.texture.get(), &w, &h);
        return {static_cast<int>(w), static_cast<int>(h)};
    }
    /// The renderer's logical presentation size.
    std::pair<int, int> logical_size() const {
        int w = 0, h = 0;
        SDL_RendererLogicalPresentation mode{};
        SDL_GetRenderLogicalPresentation(host.renderer.sdl.get(), &w, &h, &mode);
        return {w, h};
    }
    std::string title() const { return SDL_GetWindowTitle(host.window.sdl.get()); }

    /// A key press (or a repeat of one) with modifiers, straight into the host's routing.
    void key(SDL_Scancode sc, SDL_Keymod mod = SDL_KMOD_NONE, bool repeat = false) {
        SDL_Event e{};
        e.type = SDL_EVENT_KEY_DOWN;
        e.key.scancode = sc;
        e.key.mod = mod;
        e.key.down = true;
        e.key.repeat = repeat;
        handle_event(host.events_scene(), e);
    }
};
