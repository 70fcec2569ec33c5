/*
 * Makes and draws an overlay that multiplies the picture already in the render output.
 * draw_screen_filter works out the picture's rectangle in output pixels, remakes the texture when
 * that size, the mode or the texture is not what it needs, and then draws it 1:1. The pixels come
 * from screen_filter_pixels, which takes one brightness per row from row_values and has pattern
 * add the mask and vignette. The blend mode is settled before the pixels are made, because their
 * level depends on it.
 */
#include "host/picture/screen_filter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

/// The arcade picture's rows.
constexpr double arcade_rows = 384.0;

/// Brightness of each screen row: the scan line full, the rows between darker,
/// more so the more screen rows one arcade row covers.
std::vector<double> row_values(int mode, int h) {
    const double per_row = h / arcade_rows;
    const long n = std::lround(per_row);
    // The darkening starts above 1.5 screen rows per arcade row and is full from 3. At h 768 there
    // are 2, so mode 1 gets a third of 0.6, which is 0.2; at 1152 it gets the whole 0.6.
    const double strength = std::clamp((per_row - 1.5) / 1.5, 0.0, 1.0) * (mode == 2 ? 0.45 : 0.6);
    // Below 192 rows n rounds to 0, which can't be a divisor in i % m.
    const long m = std::max(n, 1L);
    std::vector<double> v(static_cast<std::size_t>(h));
    for (int i = 0; i < h; ++i) {
        // With two rows per line the centred phases would be 0.25 and 0.75, whose sines are equal,
        // so no line would show. Phases 0 and 0.5 give 0.8 and 1.0 at h 768 in mode 1.
        const double phase = n == 2 ? (i & 1) * 0.5 : ((i % m) + 0.5) / static_cast<double>(m);
        v[static_cast<std::size_t>(i)] = 1.0 - (1.0 - std::sin(phase * std::numbers::pi)) * strength;
    }
    return v;
}

/// The pattern's three channels (R, G, B) at (x, y).
void pattern(int mode, int w, int h, double row, int x, int y, double (&p)[3]) {
    p[0] = p[1] = p[2] = row;
    if (mode != 2) return;
    // The aperture grille: each column favours one phosphor.
    const int lit = x % 3;
    for (int c = 0; c < 3; ++c)
        if (c != lit) p[c] *= 0.78;
    const double u = (x + 0.5) / w, v = (y + 0.5) / h;
    // q is 0 in the middle and nears 1 in the corners, which fall to about 0.78; the middle of an
    // edge has q 0.5 and keeps about 0.945.
    const double q = std::min(1.0, ((2 * u - 1) * (2 * u - 1) + (2 * v - 1) * (2 * v - 1)) / 2);
    const double vignette = 1 - 0.22 * q * q;
    for (double& c : p) c *= vignette;
}

} // namespace

void screen_filter_pixels(int mode, int w, int h, bool doubled, std::vector<u32>& out, row_pool& pool) {
    out.assign(static_cast<std::size_t>(std::max(w, 0)) * static_cast<std::size_t>(std::max(h, 0)), 0);
    if (w < 1 || h < 1) return;
    const std::vector<double> rows = row_values(mode, h);
    // The average over a sparse grid keeps the picture's brightness.
    double sum = 0;
    long count = 0;
    // Steps of 7 across meet the three grille columns in turn, as 7 % 3 is 1. The point (0, 0) is
    // always taken, so count is never 0.
    for (int y = 0; y < h; y += 3)
        for (int x = 0; x < w; x += 7) {
            double p[3];
            pattern(mode, w, h, rows[static_cast<std::size_t>(y)], x, y, p);
            sum += (p[0] + p[1] + p[2]) / 3;
            ++count;
        }
    const double mean = sum / count;
    // Doubled blending needs half the level: a mean of 0.8 gives 255 x 1.25 x 0.5, about 159. The
    // gain stops at 1.4. A plain product can't brighten the picture, so there the level stays 255.
    const double level = doubled ? 255.0 * std::min(1.0 / mean, 1.4) * 0.5 : 255.0;
    u32* pixels = out.data();
    pool.run(
        h,
        [&](s32 from, s32 to) {
            for (s32 y = from; y < to; ++y) {
                u32* row = pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
                for (int x = 0; x < w; ++x) {
                    double p[3];
                    pattern(mode, w, h, rows[static_cast<std::size_t>(y)], x, y, p);
                    u32 px = 0xFF000000u;
                    for (int c = 0; c < 3; ++c) {
                        const double v = std::min(255.0, std::trunc(p[c] * level + 0.5));
                        px |= static_cast<u32>(v) << (16 - 8 * c);
                    }
                    row[x] = px;
                }
            }
        },
        4, false);
}

// Can be called again at no cost, as the destructor does after an explicit release.
void screen_filter_state::release() {
    if (texture) SDL_DestroyTexture(texture);
    texture = nullptr;
    width = height = mode = 0;
}

bool draw_screen_filter(screen_filter_state& filter, SDL_Renderer* renderer, int mode) {
    if (mode <= 0) return false;
    mode = std::min(mode, 2);
    SDL_FRect r{};
    if (!SDL_GetRenderLogicalPresentationRect(renderer, &r)) return false;
    const int x0 = static_cast<int>(std::lround(r.x)), y0 = static_cast<int>(std::lround(r.y));
    // Both edges are rounded and then subtracted, so the overlay ends on the rounded right edge: x
    // 10.5 and width 100.2 give 11 to 111, 100 pixels.
    const int w = static_cast<int>(std::lround(r.x + r.w)) - x0;
    const int h = static_cast<int>(std::lround(r.y + r.h)) - y0;
    if (w < 1 || h < 1) return false;
    if (!filter.texture || filter.width != w || filter.height != h || filter.mode != mode) {
        filter.release();
        filter.texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, w, h);
        // The release left the state empty, so the next call tries again.
        if (!filter.texture) return false;
        // Twice the product of overlay and picture; a renderer without custom blends multiplies once.
        const SDL_BlendMode twice = SDL_ComposeCustomBlendMode(
            SDL_BLENDFACTOR_DST_COLOR, SDL_BLENDFACTOR_SRC_COLOR, SDL_BLENDOPERATION_ADD, SDL_BLENDFACTOR_ZERO,
            SDL_BLENDFACTOR_ONE, SDL_BLENDOPERATION_ADD);
        const bool doubled = SDL_SetTextureBlendMode(filter.texture, twice);
        if (!doubled) SDL_SetTextureBlendMode(filter.texture, SDL_BLENDMODE_MOD);
        SDL_SetTextureScaleMode(filter.texture, SDL_SCALEMODE_NEAREST);
        screen_filter_pixels(mode, w, h, doubled, filter.pixels, row_pool::instance());
        SDL_UpdateTexture(filter.texture, nullptr, filter.pixels.data(), w * 4);
        filter.pixels = {};
        filter.width = w;
        filter.height = h;
        filter.mode = mode;
    }
    int lw = 0, lh = 0;
    SDL_RendererLogicalPresentation presentation = SDL_LOGICAL_PRESENTATION_DISABLED;
    SDL_GetRenderLogicalPresentation(renderer, &lw, &lh, &presentation);
    // dst is in output pixels; the logical presentation would scale and shift it. It is put back
    // even when the draw fails.
    SDL_SetRenderLogicalPresentation(renderer, 0, 0, SDL_LOGICAL_PRESENTATION_DISABLED);
    const SDL_FRect dst{static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(w), static_cast<float>(h)};
    const bool drawn = SDL_RenderTexture(renderer, filter.texture, nullptr, &dst);
    SDL_SetRenderLogicalPresentation(renderer, lw, lh, presentation);
    return drawn;
}
