#pragma once
// The CRT screen filter: an overlay at the presented picture's size that
// darkens the rows between the arcade's scan lines and, in its second mode,
// adds an aperture-grille colour mask and a vignette. It multiplies the
// picture, scaled so that its average brightness stays.

#include <SDL3/SDL.h>

#include <vector>

#include "core/common/row_pool.h"
#include "core/common/types.h"

/// The overlay's pixels (0xFFRRGGBB) for mode 1 (lines) or 2 (lines, mask and
/// vignette) at w x h; doubled: blended as twice the product with the picture
/// (else as a plain product).
void screen_filter_pixels(int mode, int w, int h, bool doubled, std::vector<u32>& out, row_pool& pool);

/// The overlay texture and what it was made for.
struct screen_filter_state {
    screen_filter_state() = default;
    ~screen_filter_state() { release(); }
    screen_filter_state(const screen_filter_state&) = delete;
    screen_filter_state& operator=(const screen_filter_state&) = delete;

    /// Destroys the texture; before the renderer goes.
    void release();

    SDL_Texture* texture = nullptr;
    int width = 0;
    int height = 0;
    int mode = 0;
    std::vector<u32> pixels;
};

/// Draws the overlay of the setting screen_filter (0 off) over the presented
/// picture; whether it drew.
bool draw_screen_filter(screen_filter_state& filter, SDL_Renderer* renderer, int mode);
