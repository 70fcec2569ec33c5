// The picture on its way out: the board's frame bitmap uploaded (reduced for
// antialiasing), the picture at the render scale for screenshots, and the
// window's pixels for the test runs. The pass's own decisions are in
// render/pass_picture.cpp.

#include <SDL3/SDL.h>

#include "core/board/kestrel.h"
#include "host/files/settings_file.h"
#include "host/picture/picture_upload.h"
#include "host/picture/window_picture.h"
#include "host/window/render_scale.h"

int window_picture::factor(const kestrel& board, const user_settings& s) {
    return supersampling(board.video.scale, s.scale);
}

std::pair<int, int> window_picture::size(const kestrel& board, const user_settings& s) {
    const int f = factor(board, s);
    return {board.frame_bitmap.width / f, board.frame_bitmap.height / f};
}

void window_picture::upload(kestrel& board, const user_settings& s, bool hold_active) {
    // From now on the texture holds the picture.
    composed = false;
    // No texture took the picture's size: the window stays black.
    if (!texture) return;
    // While a hold is active the after-frame step draws each frame's own picture.
    if (board.redraw_needed && !(board.capture_drawing && hold_active)) board.redraw();
    upload_frame(texture.get(), board.frame_bitmap, factor(board, s), output.reduced);
}

const u32* window_picture::pixels(kestrel& board, const user_settings& s) {
    if (board.redraw_needed) board.redraw();
    const int f = factor(board, s);
    if (f == 1) return board.frame_bitmap.pixels.data();
    const auto [w, h] = size(board, s);
    output.reduced.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    reduce_picture(board.frame_bitmap, f, output.reduced.data(), static_cast<std::size_t>(w), row_pool::instance());
    return output.reduced.data();
}

void window_picture::redraw(kestrel& board) {
    // A backdrop scaling due is waited for rather than shown later.
    board.video.wait_for_jobs = true;
    board.redraw();
    board.video.wait_for_jobs = false;
    changed = true;
}

sdl_ptr<SDL_Surface> read_render_output(SDL_Renderer* r, SDL_PixelFormat format) {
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
