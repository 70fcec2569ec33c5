#pragma once
// The play styles' game options: Arcade plays the player's coin setting, PC
// style plays free; the language and the rounds between players set once.

class kestrel;
struct user_settings;

// play_style.cpp

/// In Arcade style (not pc_style), a valid coin setting the game holds that
/// differs from arcade_coins is kept there (the settings marked changed).
void keep_arcade_coins(const kestrel& board, user_settings& s, bool pc_style);
/// The play style's coin setting and the once-only language option (and,
/// on the first start, the rounds between players); true when the game's
/// EEPROM image changed, so that the game must boot again to read it.
bool set_style_options(kestrel& board, user_settings& settings, bool pc_style, bool first_start);
