#include "host/online/player_flags.h"

#include <SDL3/SDL.h>

#include <cmath>
#include <utility>

#include "host/menu/menu_hud.h"

namespace {

// The atlas: 20 cells a row, 50 x 38 each, the flag 48 x 36 one pixel in.
constexpr int columns = 20, cell_w = 50, cell_h = 38, flag_w = 48, flag_h = 36;
// The game's picture: 496 pixels wide plus the added width on each side, 384 tall.
constexpr double game_w = 496, game_h = 384;

/// Loads the atlas when it is not there yet; false when it can't be had now.
bool load_atlas(player_flags& f) {
    if (f.atlas) return true;
    SDL_Surface* loaded = SDL_LoadSurface((f.assets + "/ui/flags.png").c_str());
    if (!loaded) return false;
    f.atlas.reset(SDL_ConvertSurface(loaded, SDL_PIXELFORMAT_ABGR8888));
    SDL_DestroySurface(loaded);
    return f.atlas != nullptr;
}

/// Cuts the flag of atlas index i into the player's texture; false when it can't be.
bool cut_flag(player_flags& f, int player, int i, const std::string& code) {
    if (!load_atlas(f)) return false;
    const int x = (i % columns) * cell_w, y = (i / columns) * cell_h;
    // A short atlas has no cell here.
    if (x + flag_w >= f.atlas->w || y + flag_h >= f.atlas->h) return false;
    f.textures[player].reset();
    f.cut_for[player].clear();
    SDL_Texture* t = SDL_CreateTexture(f.renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, flag_w, flag_h);
    if (!t) return false;
    f.textures[player].reset(t);
    const auto* pixels = static_cast<const u8*>(f.atlas->pixels) + static_cast<std::size_t>(y + 1) * f.atlas->pitch +
                         static_cast<std::size_t>(x + 1) * 4;
    SDL_UpdateTexture(t, nullptr, pixels, f.atlas->pitch);
    SDL_SetTextureScaleMode(t, SDL_SCALEMODE_LINEAR);
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    f.cut_for[player] = code;
    return true;
}

} // namespace

void player_flags::surface_free::operator()(SDL_Surface* s) const { SDL_DestroySurface(s); }
void player_flags::texture_free::operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }

player_flags::player_flags(SDL_Renderer* r, std::string assets_folder, const std::array<std::string, 2>& codes)
    : renderer(r), assets(std::move(assets_folder)), countries(codes) {}

void draw_player_flags(player_flags& f) {
    if (f.countries[0].empty() && f.countries[1].empty()) return;
    int lw = 0, lh = 0;
    SDL_RendererLogicalPresentation mode = SDL_LOGICAL_PRESENTATION_DISABLED;
    SDL_FRect rect{};
    if (!SDL_GetRenderLogicalPresentation(f.renderer, &lw, &lh, &mode) || lw <= 0 || lh <= 0) return;
    if (!SDL_GetRenderLogicalPresentationRect(f.renderer, &rect) || rect.w <= 0 || rect.h <= 0) return;
    const double sx = rect.w / lw, sy = rect.h / lh;
    // Drawn in output pixels: a box turned back into logical coordinates can
    // land a hair short of its pixel edge, which some renderers cut off.
    SDL_SetRenderLogicalPresentation(f.renderer, 0, 0, SDL_LOGICAL_PRESENTATION_DISABLED);
    for (int player = 0; player < 2; ++player) {
        const flag_spot at = f.spot(player);
        if (at.x < 0) continue;
        const std::string& code = f.countries[player];
        const int i = country_index(code);
        if (i < 0) continue;
        if (!(f.textures[player] && f.cut_for[player] == code) && !cut_flag(f, player, i, code)) continue;
        const double wide = game_w + 2.0 * f.added_width();
        if (wide <= 0) continue;
        const double gx = lw / wide, gy = lh / game_h;
        // The flag covers game pixels x + 2 to x + 14 and y + 3.5 to y + 12.5, edges on whole output pixels.
        const double left = std::round((at.x + 2) * gx * sx + rect.x), right = std::round((at.x + 14) * gx * sx + rect.x);
        const double top = std::round((at.y + 3.5) * gy * sy + rect.y), bottom = std::round((at.y + 12.5) * gy * sy + rect.y);
        const SDL_FRect dst{static_cast<float>(left), static_cast<float>(top), static_cast<float>(right - left),
                            static_cast<float>(bottom - top)};
        SDL_RenderTexture(f.renderer, f.textures[player].get(), nullptr, &dst);
    }
    SDL_SetRenderLogicalPresentation(f.renderer, lw, lh, mode);
}
