// The picture on its way out: the board's frame bitmap uploaded (reduced for
// antialiasing), the picture at the render scale for screenshots, and the
// window's pixels for the test runs. The pass's own decisions are in
// render/pass_picture.cpp.

#include <SDL3/SDL.h>

#include <cstring>
#include <vector>

#include "host/host_program.h"
#include "host/picture/picture_upload.h"
#include "host/testrun/test_run.h"
#include "host/window/render_scale.h"

int host_program::picture_factor() const { return supersampling(board->video.scale, settings.scale); }

std::pair<int, int> host_program::picture_size() const {
    const int f = picture_factor();
    return {board->frame_bitmap.width / f, board->frame_bitmap.height / f};
}

void host_program::upload_picture() {
    // From now on the picture texture holds the picture.
    composed_texture = false;
    // No texture took the picture's size: the window stays black.
    if (!picture) return;
    // While a hold is active the after-frame step draws each frame's own picture.
    if (board->redraw_needed && !(board->capture_drawing && hold.active)) board->redraw();
    upload_frame(picture.get(), board->frame_bitmap, picture_factor(), output.reduced);
}

const u32* host_program::picture_pixels() {
    if (board->redraw_needed) board->redraw();
    const int f = picture_factor();
    if (f == 1) return board->frame_bitmap.pixels.data();
    const auto [w, h] = picture_size();
    output.reduced.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    reduce_picture(board->frame_bitmap, f, output.reduced.data(), static_cast<std::size_t>(w), row_pool::instance());
    return output.reduced.data();
}

void host_program::draw_picture(bool frames_ran) {
    const bitmap_rgb32& bm = board->frame_bitmap;
    if (bm.width > 0 && bm.height > 0) {
        const auto [w, h] = picture_size();
        float tw = 0, th = 0;
        if (picture) SDL_GetTextureSize(picture.get(), &tw, &th);
        // A texture refused even at 1x is not asked for again every pass.
        if (picture && (static_cast<int>(tw) != w || static_cast<int>(th) != h)) remake_picture_texture();
        make_pass_picture(frames_ran);
        // The 3D's timings of a picture made, and its watch for a GPU failing in play.
        if ((kind == 'F' || kind == 'N' || kind == 'W') && report_3d_stats(stats_3d, choice(), clock->now_ns()))
            pass_pic.one_x_request = true;
    }
    one_x_fallback_step();
    show_cpu_notice();
    update_fps_label();
    draw_window();
}

sdl_ptr<SDL_Surface> host_program::read_render_output(SDL_PixelFormat format) {
    SDL_Renderer* r = renderer.get();
    int lw = 0, lh = 0;
    SDL_RendererLogicalPresentation mode = SDL_LOGICAL_PRESENTATION_DISABLED;
    SDL_GetRenderLogicalPresentation(r, &lw, &lh, &mode);
    // The whole output, not the letterboxed picture's coordinates.
    SDL_SetRenderLogicalPresentation(r, 0, 0, SDL_LOGICAL_PRESENTATION_DISABLED);
    sdl_ptr<SDL_Surface> shot(SDL_RenderReadPixels(r, nullptr));
    SDL_SetRenderLogicalPresentation(r, lw, lh, mode);
    if (!shot) return nullptr;
    return sdl_ptr<SDL_Surface>(SDL_ConvertSurface(shot.get(), format));
}

void host_program::write_window_png(const char* path) {
    sdl_ptr<SDL_Surface> rgb = read_render_output(SDL_PIXELFORMAT_XRGB8888);
    if (!rgb) {
        tests->files.lost(path, "the window's picture couldn't be read");
        return;
    }
    std::vector<u32> pixels(static_cast<std::size_t>(rgb->w) * static_cast<std::size_t>(rgb->h));
    for (int y = 0; y < rgb->h; ++y)
        std::memcpy(pixels.data() + static_cast<std::size_t>(y) * rgb->w,
                    static_cast<const u8*>(rgb->pixels) + static_cast<std::size_t>(y) * rgb->pitch,
                    static_cast<std::size_t>(rgb->w) * 4);
    tests->files.write(path, pixels.data(), rgb->w, rgb->h);
}
