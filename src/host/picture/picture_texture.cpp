// The picture texture: the board's picture at the render scale (reduced from
// the drawing scale when antialiasing draws larger), made anew whenever the
// scale or the picture's shape changes. A renderer that refuses its size gets
// a smaller picture, one render scale at a time.

#include <SDL3/SDL.h>

#include <cstdio>
#include <vector>

#include "host/host_program.h"
#include "host/picture/picture_texture.h"
#include "host/window/render_scale.h"

SDL_Texture* create_picture_texture(SDL_Renderer* renderer, int w, int h) {
    return SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
}

int host_program::picture_width() const { return picture_size().first; }

int host_program::picture_height() const { return picture_size().second; }

void host_program::remake_picture_texture() {
    picture_changed = true;
    release_compositor();
    picture.reset();
    composed_texture = false;
    if (!renderer) return;
    for (;;) {
        const int w = picture_width(), h = picture_height();
        picture.reset(make_picture_texture(renderer.get(), w, h));
        if (picture) break;
        if (settings.scale <= 1) {
            // Nothing smaller to try: the run goes on without a picture, on black.
            std::fprintf(stderr, "a %dx%d picture is too large here (%s): no picture\n", w, h, SDL_GetError());
            return;
        }
        std::fprintf(stderr, "a %dx%d picture is too large here (%s): trying %dx\n", w, h, SDL_GetError(),
                     settings.scale - 1);
        // Lowered for the run; the settings are written with it only if something else changes them.
        --settings.scale;
        board->set_scale(drawing_scale(settings.scale, settings.antialiasing, board->frame_bitmap.width,
                                       board->video.scale));
    }
    SDL_SetTextureBlendMode(picture.get(), SDL_BLENDMODE_NONE);
    const std::vector<u32> black(static_cast<std::size_t>(picture_width()) * static_cast<std::size_t>(picture_height()));
    SDL_UpdateTexture(picture.get(), nullptr, black.data(), picture_width() * 4);
    SDL_SetTextureScaleMode(picture.get(), board->video.scale > 1 ? SDL_SCALEMODE_LINEAR : SDL_SCALEMODE_NEAREST);
}
