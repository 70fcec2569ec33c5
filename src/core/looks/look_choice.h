#pragma once
// Look choice: a player's look text as an assignment, the named looks (every
// seed that builds a look worth a name, once per ROM set), and the modes a
// character record can be given: restored, a random named look, a named
// look's seed, or a preset.

#include <map>
#include <string>

#include "core/common/types.h"
#include "core/looks/looks_context.h"

namespace kestrel_looks {

/// The seeds the named looks are searched among, 1 to this.
inline constexpr u32 named_look_seeds = 0x8000;

/// Sets player 0 or 1's assignment from the text: "" none, "*" random,
/// "#1".."#7" a preset, else a named look's name (spaces dropped, case
/// ignored). False, and the assignment unchanged, for anything else.
bool set_look(context& c, int player, const std::string& text);

/// The named looks (name -> its lowest seed), built on the first call that
/// finds Orvek's record in the catalogue; empty until then. Building leaves
/// the image and the looks state as they were.
const std::map<std::string, s32>& look_list(context& c);

/// Gives a catalogued record a random named look, or a look from the running
/// state when there are no named looks.
void named_look(context& c, u32 record);

/// Applies a mode to a catalogued record: 0 restore, 1 a random named look,
/// 2 (and any other) the look of seed `value`, 3 preset `value`.
void set_record_look(context& c, u32 record, int mode, int value);

/// New lean choice and outfit values for a record.
void reroll_look_extras(context& c, u32 record);

/// The outfit theme 0..7 of a draw c of 26.
s32 outfit_theme_of(u32 c);

} // namespace kestrel_looks
