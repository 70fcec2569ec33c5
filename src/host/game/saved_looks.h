#pragma once
// The players' saved looks (settings.ini's random_p1 and random_p2) put into
// the board at start and at every restart of the game, with the looks'
// switches.

class kestrel;
struct user_settings;

/// Gives each player the saved look text (none while the looks are off). A
/// text the board refuses becomes "*" (random) in the settings, the saved
/// name goes when it was that text, and the settings are marked changed.
void apply_saved_looks(kestrel& board, user_settings& s);

/// The looks' switches from the settings, and the game's own parameter row.
void set_looks_switches(kestrel& board, const user_settings& s);
