#pragma once
// The board as start-up builds it, drawn at the scale and shape the player chose.

#include <memory>

#include "core/board/kestrel.h"

class pass_picture;
struct user_settings;

// board_setup.cpp

/// The board from the ROM images, set up to draw as the settings ask.
std::unique_ptr<kestrel> make_board(kestrel::regions&& images, const user_settings& s, const pass_picture& pass);
/// The fight settings and corrections into the board: ring size, the
/// unmasked fighter, the boss colour, the saved looks, no tile patch.
void set_fight_options(kestrel& board, user_settings& settings);
