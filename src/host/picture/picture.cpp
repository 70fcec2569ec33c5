// The picture of a pass: the board's frame bitmap, reduced to the render scale
// when antialiasing drew it larger, uploaded when it changed and drawn
// letterboxed on black.
// TODO: the picture of a pass: colour, GPU composition, in-between pictures
// and the menus over it.

#include <SDL3/SDL.h>

#include <cstring>
#include <vector>

#include "host/host_program.h"
#include "host/picture/png_writer.h"
#include "host/window/render_scale.h"

void reduce_picture(const bitmap_rgb32& bm, int f, u32* out, int out_pitch) {
    const int w = bm.width / f, h = bm.height / f;
    for (int y = 0; y < h; ++y) {
        u32* dst = out + static_cast<std::size_t>(y) * static_cast<std::size_t>(out_pitch);
        for (int x = 0; x < w; ++x) {
            u32 r = 0, g = 0, b = 0;
            for (int dy = 0; dy < f; ++dy) {
                const u32* src = bm.row(y * f + dy) + static_cast<std::size_t>(x) * static_cast<std::size_t>(f);
                for (int dx = 0; dx < f; ++dx) {
                    r += (src[dx] >> 16) & 0xFF;
                    g += (src[dx] >> 8) & 0xFF;
                    b += src[dx] & 0xFF;
                }
            }
            // Nine pixels: x 7282 >> 16 stands for / 9 and keeps nine 255s at 255.
            if (f == 2) r >>= 2, g >>= 2, b >>= 2;
            else if (f == 3) r = (r * 7282) >> 16, g = (g * 7282) >> 16, b = (b * 7282) >> 16;
            else r /= static_cast<u32>(f * f), g /= static_cast<u32>(f * f), b /= static_cast<u32>(f * f);
            dst[x] = (r << 16) | (g << 8) | b;
        }
    }
}

void host_program::upload_picture() {
    composed_texture = false;
    const bitmap_rgb32& bm = board->frame_bitmap;
    // No texture took the picture's size: the window stays black.
    if (!picture || bm.width <= 0 || bm.height <= 0) return;
    // A texture of another size than the picture's is never written past its end.
    float tw = 0, th = 0;
    SDL_GetTextureSize(picture.get(), &tw, &th);
    if (static_cast<int>(tw) != picture_width() || static_cast<int>(th) != picture_height()) return;
    const int f = supersampling(board->video.scale, settings.scale);
    if (f == 1) {
        SDL_UpdateTexture(picture.get(), nullptr, bm.pixels.data(), bm.width * 4);
        return;
    }
    void* texels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(picture.get(), nullptr, &texels, &pitch)) {
        reduce_picture(bm, f, static_cast<u32*>(texels), pitch / 4);
        SDL_UnlockTexture(picture.get());
        return;
    }
    SDL_UpdateTexture(picture.get(), nullptr, picture_pixels(), picture_width() * 4);
}

const u32* host_program::picture_pixels() {
    const bitmap_rgb32& bm = board->frame_bitmap;
    const int f = supersampling(board->video.scale, settings.scale);
    if (f == 1) return bm.pixels.data();
    reduced.resize(static_cast<std::size_t>(picture_width()) * static_cast<std::size_t>(picture_height()));
    reduce_picture(bm, f, reduced.data(), picture_width());
    return reduced.data();
}

void host_program::draw_picture() {
    if (picture_changed) {
        upload_picture();
        picture_changed = false;
    }
    SDL_Renderer* r = renderer.get();
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    SDL_RenderClear(r);
    if (picture) SDL_RenderTexture(r, picture.get(), nullptr, nullptr);
}

void host_program::write_window_png(const char* path) {
    SDL_Renderer* r = renderer.get();
    int lw = 0, lh = 0;
    SDL_RendererLogicalPresentation mode = SDL_LOGICAL_PRESENTATION_DISABLED;
    SDL_GetRenderLogicalPresentation(r, &lw, &lh, &mode);
    SDL_SetRenderLogicalPresentation(r, 0, 0, SDL_LOGICAL_PRESENTATION_DISABLED);
    sdl_ptr<SDL_Surface> shot(SDL_RenderReadPixels(r, nullptr));
    SDL_SetRenderLogicalPresentation(r, lw, lh, mode);
    if (!shot) return;
    sdl_ptr<SDL_Surface> rgb(SDL_ConvertSurface(shot.get(), SDL_PIXELFORMAT_XRGB8888));
    if (!rgb) return;
    std::vector<u32> pixels(static_cast<std::size_t>(rgb->w) * static_cast<std::size_t>(rgb->h));
    for (int y = 0; y < rgb->h; ++y)
        std::memcpy(pixels.data() + static_cast<std::size_t>(y) * rgb->w,
                    static_cast<const u8*>(rgb->pixels) + static_cast<std::size_t>(y) * rgb->pitch,
                    static_cast<std::size_t>(rgb->w) * 4);
    write_png(path, pixels.data(), rgb->w, rgb->h);
}
