// The picture texture: the board's picture at the render scale (reduced from
// the drawing scale when antialiasing draws larger), made anew whenever the
// scale or the picture's shape changes. A renderer that refuses its size gets
// a smaller picture, one render scale at a time.

#include <SDL3/SDL.h>

#include <cstdio>
#include <vector>

#include "core/board/kestrel.h"
#include "host/files/settings_file.h"
#include "host/picture/gpu_compositor.h"
#include "host/picture/window_picture.h"
#include "host/window/render_scale.h"

SDL_Texture* create_picture_texture(SDL_Renderer* renderer, int w, int h) {
    return SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
}

window_picture::window_picture() = default;

window_picture::~window_picture() = default;

void window_picture::release_compositor() {
    if (compositor) compositor->release();
    composed = false;
}

void window_picture::remake(SDL_Renderer* r, kestrel& board, user_settings& s) {
    changed = true;
    release_compositor();
    texture.reset();
    if (!r) return;
    for (;;) {
        const auto [w, h] = size(board, s);
        texture.reset(make_texture(r, w, h));
        if (texture) break;
        if (s.scale <= 1) {
            // Nothing smaller to try: the run goes on without a picture, on black.
            std::fprintf(stderr, "a %dx%d picture is too large here (%s): no picture\n", w, h, SDL_GetError());
            return;
        }
        std::fprintf(stderr, "a %dx%d picture is too large here (%s): trying %dx\n", w, h, SDL_GetError(), s.scale - 1);
        // Lowered for the run; the settings are written with it only if something else changes them.
        --s.scale;
        board.set_scale(drawing_scale(s.scale, s.antialiasing, board.frame_bitmap.width, board.video.scale));
    }
    SDL_SetTextureBlendMode(texture.get(), SDL_BLENDMODE_NONE);
    const auto [w, h] = size(board, s);
    const std::vector<u32> black(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    SDL_UpdateTexture(texture.get(), nullptr, black.data(), w * 4);
    SDL_SetTextureScaleMode(texture.get(), board.video.scale > 1 ? SDL_SCALEMODE_LINEAR : SDL_SCALEMODE_NEAREST);
}
