// The picture texture: made at the picture's size at the render scale (the
// board's drawing divided by the antialiasing factor), streaming, cleared,
// drawn without blending and smoothed when the board draws larger than 1x.
// TODO: render scale and picture shape: the retries at lower render scales,
// the compositor's objects and the window title.

#include <SDL3/SDL.h>

#include <cmath>
#include <vector>

#include "host/host_program.h"

void host_program::remake_picture_texture() {
    picture_changed = true;
    picture.reset();
    composed_texture = false;
    const auto [w, h] = picture_size();
    if (w <= 0 || h <= 0) return;
    SDL_Renderer* r = renderer.get();
    picture.reset(SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h));
    if (!picture) return;
    SDL_SetTextureBlendMode(picture.get(), SDL_BLENDMODE_NONE);
    const std::vector<u32> zero(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
    SDL_UpdateTexture(picture.get(), nullptr, zero.data(), w * 4);
    SDL_SetTextureScaleMode(picture.get(), board->video.scale > 1 ? SDL_SCALEMODE_LINEAR : SDL_SCALEMODE_NEAREST);
    // The board's 496 columns span a 4:3 picture: 384 rows high, 384 x aspect wide.
    SDL_SetRenderLogicalPresentation(r, static_cast<int>(std::lroundf(384.0f * board->video.aspect)), 384,
                                     SDL_LOGICAL_PRESENTATION_LETTERBOX);
}
