// The picture of a pass: the board's frame bitmap, uploaded when it changed
// and drawn letterboxed on black.
// TODO: the picture of a pass: colour, scale, picture shape, GPU composition,
// in-between pictures and the menus over it.

#include <SDL3/SDL.h>

#include "host/host_program.h"
#include "host/picture/png_writer.h"

#include <cstring>
#include <vector>

void host_program::draw_picture() {
    const bitmap_rgb32& bm = board->frame_bitmap;
    SDL_Renderer* r = renderer.get();
    if (bm.width > 0 && bm.height > 0) {
        float tw = 0, th = 0;
        if (picture) SDL_GetTextureSize(picture.get(), &tw, &th);
        if (!picture || static_cast<int>(tw) != bm.width || static_cast<int>(th) != bm.height) {
            picture.reset(SDL_CreateTexture(r, SDL_PIXELFORMAT_XRGB8888, SDL_TEXTUREACCESS_STREAMING, bm.width,
                                            bm.height));
            SDL_SetRenderLogicalPresentation(r, bm.width, bm.height, SDL_LOGICAL_PRESENTATION_LETTERBOX);
            picture_changed = true;
        }
        if (picture && picture_changed) {
            SDL_UpdateTexture(picture.get(), nullptr, bm.pixels.data(), bm.width * 4);
            picture_changed = false;
        }
    }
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
