#pragma once
// What the window work asks of the window system, as a small interface: SDL
// behind it in the program, a fake in the tests (the test display has no
// window manager, so nothing there maximises or keeps a border).

#include <SDL3/SDL.h>

#include <optional>

#include "host/startup/window_placement.h"

/// The window's frame around its client area, in points.
struct window_borders {
    int top = 0, left = 0, bottom = 0, right = 0;
};

class window_port {
public:
    virtual ~window_port() = default;
    /// Pixels per point.
    virtual float pixel_density() = 0;
    /// The usable area of the window's display (no task bars); none when unknown.
    virtual std::optional<screen_rect> usable_bounds() = 0;
    /// The whole of the window's display; none when unknown.
    virtual std::optional<screen_rect> display_bounds() = 0;
    /// All 0 when the system does not say.
    virtual window_borders borders() = 0;
    virtual bool maximised() = 0;
    virtual bool minimised() = 0;
    /// The platform's own fullscreen.
    virtual bool fullscreen() = 0;
    virtual void restore() = 0;
    virtual void maximise() = 0;
    /// Waits for the window system to carry out what was asked.
    virtual void sync() = 0;
    virtual void set_size(int w, int h) = 0;
    virtual void size(int& w, int& h) = 0;
    virtual void size_in_pixels(int& w, int& h) = 0;
    virtual void position(int& x, int& y) = 0;
    virtual void set_position(int x, int y) = 0;
    virtual void set_bordered(bool bordered) = 0;
    virtual void set_platform_fullscreen(bool on) = 0;
    /// Drops the pixel-size events already queued: the host caused them.
    virtual void drop_pixel_size_events() = 0;
};

/// The port on an SDL window.
class sdl_window_port final : public window_port {
public:
    explicit sdl_window_port(SDL_Window* window) : m_window(window) {}
    float pixel_density() override;
    std::optional<screen_rect> usable_bounds() override;
    std::optional<screen_rect> display_bounds() override;
    window_borders borders() override;
    bool maximised() override;
    bool minimised() override;
    bool fullscreen() override;
    void restore() override;
    void maximise() override;
    void sync() override;
    void set_size(int w, int h) override;
    void size(int& w, int& h) override;
    void size_in_pixels(int& w, int& h) override;
    void position(int& x, int& y) override;
    void set_position(int x, int y) override;
    void set_bordered(bool bordered) override;
    void set_platform_fullscreen(bool on) override;
    void drop_pixel_size_events() override;

private:
    SDL_Window* m_window;
};
