#pragma once
// The window's picture: the texture the board's picture is uploaded into at
// the render scale (reduced from the drawing scale when antialiasing draws
// larger), the GPU compositor that may put it together instead, and what the
// window's drawing keeps besides. The board and the settings come with each call.

#include <SDL3/SDL.h>

#include <memory>
#include <utility>

#include "core/common/types.h"
#include "host/picture/picture_output.h"
#include "host/window/sdl_ptr.h"

class gpu_compositor;
class kestrel;
struct user_settings;

// picture_texture.cpp

/// A streaming ARGB8888 texture of the size.
SDL_Texture* create_picture_texture(SDL_Renderer* renderer, int w, int h);

// picture.cpp

/// The whole render output read back in the format; null when it can't be read.
sdl_ptr<SDL_Surface> read_render_output(SDL_Renderer* r, SDL_PixelFormat format);

class window_picture {
public:
    window_picture();
    ~window_picture();
    window_picture(const window_picture&) = delete;
    window_picture& operator=(const window_picture&) = delete;

    sdl_ptr<SDL_Texture> texture;  ///< null when no size was taken
    /// Makes the texture; tests put a renderer's refusals in its place.
    SDL_Texture* (*make_texture)(SDL_Renderer*, int w, int h) = create_picture_texture;
    bool composed = false;  ///< the GPU compositor's texture holds the picture
    std::unique_ptr<gpu_compositor> compositor;  ///< null when the picture is drawn on the CPU
    picture_output output;
    bool changed = true;  ///< the board has a picture the texture doesn't hold yet

    // picture.cpp

    /// The board's drawing scale over the render scale.
    static int factor(const kestrel& board, const user_settings& s);
    /// The picture's width and height at the render scale.
    static std::pair<int, int> size(const kestrel& board, const user_settings& s);
    /// The texture from the board's frame bitmap, reduced for antialiasing;
    /// the board redraws first when it asks to, unless a hold draws each frame's own.
    void upload(kestrel& board, const user_settings& s, bool hold_active);
    /// The picture at the render scale, for screenshots.
    const u32* pixels(kestrel& board, const user_settings& s);
    /// The board's current frame drawn again for a machine standing still, so
    /// that a setting's effect shows.
    void redraw(kestrel& board);

    // picture_texture.cpp

    /// (Re)makes the texture at the render scale; a refused size tries one
    /// scale lower (the settings' scale lowered for the run).
    void remake(SDL_Renderer* r, kestrel& board, user_settings& s);
    /// The compositor lets go of its textures; the texture holds the picture again.
    void release_compositor();
};
