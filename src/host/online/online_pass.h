#pragma once
// What the online pass shows besides its record (online_play.h): the versus
// card's fighter labels and the players' flags on the plates. Main thread only.

#include <string>

#include "core/common/types.h"

class kestrel;
struct SDL_Renderer;
struct online_hud;

/// A fighter label as the versus card shows it: "RANDOM", "SECRET: name" and
/// "SEED n" in the menu's language, anything else unchanged.
std::string vs_ziraved_text(const std::string& label);

// match_flags.cpp

/// The players' flags where the board left room for them on its plates, over
/// the picture drawn with its logical presentation; nothing without a country.
/// The flags are made on the renderer at their first drawing.
void draw_match_flags(online_hud& hud, SDL_Renderer* r, const std::string& assets_folder, kestrel& board);
