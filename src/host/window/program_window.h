#pragma once
// The program's window and what the player sets of its picture: the render
// scale, the antialiasing and the picture's shape, with the board's drawing
// scale and aspect, the picture's texture, the title and the logical
// presentation following each change. What the changes touch besides the
// window comes with each call.

#include <SDL3/SDL.h>

#include <functional>

#include "host/window/sdl_ptr.h"
#include "host/window/window_geometry.h"
#include "host/window/window_port.h"
#include "host/window/window_state.h"

class kestrel;
class pass_picture;
class window_picture;
struct hold_record;
struct renderer_choice;
struct user_settings;

/// What a change of the picture's scale or shape works on.
struct scale_scene {
    kestrel& board;
    user_settings& settings;
    window_picture& picture;
    pass_picture& pass;
    renderer_choice& render;
    SDL_Renderer* renderer;
    hold_record& hold;
    bool standing_still;  ///< the machine stands still: a change draws the current frame again
};

class program_window {
public:
    sdl_ptr<SDL_Window> sdl;  ///< null until start-up opens it
    window_state state;

    // picture_scale.cpp

    /// The board's aspect and drawing scale in line with the shape (and the
    /// window, for the shape that takes its shape); true when the aspect changed.
    bool update_picture_aspect(const scale_scene& x);
    /// The title "Ringfall  2x  16:9" and the logical presentation, 384 lines of the picture's shape.
    void update_title(const kestrel& board, const user_settings& s, SDL_Renderer* r);
    /// Start-up's picture: the texture, the aspect of the window, the texture again, the title.
    void start_picture(const scale_scene& x);
    /// After the window was sized: a picture that takes the window's shape follows it.
    void picture_follows_window(const scale_scene& x);
    /// A picture shape (0..4) for the settings and the live picture.
    void set_picture_shape(const scale_scene& x, int k);
    /// The Picture shape row: the next shape, wrapping.
    void step_picture_shape(const scale_scene& x, int d);
    /// A render scale (1..6) applied with the antialiasing.
    void set_render_scale(const scale_scene& x, int n);
    /// The Render scale row: 1..6 without wrapping.
    void step_render_scale(const scale_scene& x, int d);
    /// The Antialiasing row: Off, Low, 2x, 3x without wrapping.
    void step_antialiasing(const scale_scene& x, int d);
    /// The window operations on this window; shape_follows as window_geometry takes it.
    window_geometry geometry(user_settings& s, std::function<void()> shape_follows);

    // window_events.cpp

    /// Window moves, sizes and fullscreen changes noted for the next pass;
    /// true when an open menu should show what changed in the settings.
    bool note_event(const SDL_Event& e, user_settings& s);
    /// The window work the last pass's events asked for: the size fitted
    /// again, the geometry saved; true when the size was fitted again.
    bool pending_work(const scale_scene& x);

private:
    /// The change's picture made anew at its size, the title, and the redraw of a machine standing still.
    void remake_picture(const scale_scene& x);

    sdl_window_port m_port{nullptr};  ///< the port geometry() hands out
};
