#pragma once
// The two players' looks in the game: Orvek's two records take the looks the
// players' assignments ask for, each player's record is followed for the
// build-up effect, and each model of a player's fighter gets the turn and
// tint the object builder applies.

#include <functional>

#include "core/common/types.h"
#include "core/looks/looks_context.h"

namespace kestrel_looks {

// Work RAM (from 0x400000) of player p: + 0x1800 p for the player's record,
// + 0x80 p for the status bytes.
inline constexpr u32 player_record_word = 0x06B0;  ///< u32: the character record in use
inline constexpr u32 player_stride = 0x1800;
inline constexpr u32 status_byte = 0x7483;         ///< bit 3: takes part; bit 4: has chosen
inline constexpr u32 cursor_byte = 0x749C;         ///< 0..8 on the select screen
inline constexpr u32 choice_byte = 0x06B5;         ///< the chosen character number, 0..0x11
inline constexpr u8 takes_part_bit = 0x08;         ///< in the status byte
inline constexpr u8 has_chosen_bit = 0x10;
inline constexpr u32 status_stride = 0x80;
/// The select screen's rows of character numbers, 9 bytes per player, by cursor.
inline constexpr u32 select_row_first = 0xFD2F1B;
inline constexpr u32 select_row_second = 0xFD2F24;

/// Player p's status byte; 0 when work RAM does not hold it.
u8 player_status(const context& c, int p);
/// Player p's character record (work RAM); 0 when work RAM does not hold it.
u32 player_record(const context& c, int p);

/// The Orvek record that carries player p's look: 0xFD4F99, 0xFD3F6F, or 0.
u32 player_look_record(const context& c, int p);

/// A record's bytes in the image, its look's name and its per-record look data.
saved_look save_look(const context& c, u32 record);
/// Puts a saved look back: its bytes, its name when it has one, its look data.
void restore_look(context& c, u32 record, const saved_look& look);

/// Gives Orvek's records the players' looks and rewrites the looks' tables.
/// `rebuild_opponents` runs when opponents get looks and the per-frame
/// driver is not the caller.
void apply_looks(context& c, const std::function<void()>& rebuild_opponents);

/// Follows each player's record at a frame's end and starts the build-up effect.
void build_players(context& c, bool at_select);

/// Works out the players' part entries (lean_entries, lean_entries_shared).
void set_leans(context& c);

} // namespace kestrel_looks
