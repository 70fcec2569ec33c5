#pragma once
// The players' country flags over the game's name plates: each cut once from
// the flags' atlas into a small texture and drawn where the board put room
// for it, with its edges on whole output pixels. Main thread only.

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "core/common/types.h"

struct SDL_Renderer;
struct SDL_Surface;
struct SDL_Texture;

/// Where the board left room for a player's flag, in game pixels; x below 0: none now.
struct flag_spot {
    s32 x = -1;
    s32 y = 0;
};

/// The flags' state, kept for the life of the window.
struct player_flags {
    struct surface_free {
        void operator()(SDL_Surface* s) const;
    };
    struct texture_free {
        void operator()(SDL_Texture* t) const;
    };

    player_flags(SDL_Renderer* renderer, std::string assets, const std::array<std::string, 2>& countries);

    SDL_Renderer* renderer;
    std::string assets;                                   ///< the assets folder: the atlas is ui/flags.png
    const std::array<std::string, 2>& countries;          ///< the players' codes, as the HUD keeps them
    /// The board's flag place for player 0 or 1, read afresh each time.
    std::function<flag_spot(int player)> spot = [](int) { return flag_spot{}; };
    /// The board's added width on each side of its 496-pixel picture, in game pixels.
    std::function<s32()> added_width = [] { return 0; };

    std::unique_ptr<SDL_Surface, surface_free> atlas;     ///< ABGR8888; loaded at the first need
    std::array<std::unique_ptr<SDL_Texture, texture_free>, 2> textures;
    std::array<std::string, 2> cut_for;                   ///< the code each texture was cut for
};

// player_flags.cpp

/// Draws the two players' flags into the renderer's current target, over the
/// picture drawn with its logical presentation; nothing without a country,
/// a place, a usable presentation or the atlas (tried again at the next need).
void draw_player_flags(player_flags& flags);
