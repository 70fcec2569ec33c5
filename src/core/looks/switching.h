#pragma once
// The looks' outer switch: on and off with the two sub-switches, the image's
// looks area cleared when they go off without the code patches, and the
// state an online match's board starts from.

#include "core/looks/looks_context.h"

namespace kestrel_looks {

/// Sets the switches (mix and opponents only while on) and forgets the select screen.
void set_switches(looks_state& s, bool on, bool mix, bool opponents);

/// The players' build-up and departed looks start again from empty.
void restart_builds(looks_state& s);

/// With the looks off and their code patches out, the looks' area of the
/// image (0xF80000-0xFBFFFF) becomes 0xFF and the game's byte at 0xFD0524
/// comes back. Nothing happens while the looks are on or the patches are in.
void clear_looks_area(const context& c);

/// Forgets every look the board holds but the named looks, the catalogue,
/// the random state and the switches.
void looks_clear(looks_state& s);

} // namespace kestrel_looks
