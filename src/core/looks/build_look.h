#pragma once
// Look building: one character record becomes a new fighter made of other
// fighters' parts (Orvek's body, part models from three picked fighters, a
// head, model lists and, when mixing, a moves table and a row table mixed
// from them), named from what each fighter gave. Every choice is a draw of
// the looks' random source in a fixed order, so one state always builds the
// same bytes: a named look is nothing but its seed.

#include "core/common/types.h"
#include "core/looks/looks_context.h"

namespace kestrel_looks {

/// Where a look's mixed moves table and row table lie, by the record's index in the catalogue.
inline constexpr u32 look_moves_base = 0xF81000;
inline constexpr u32 look_moves_stride = 768;
inline constexpr u32 look_rows_base = 0xF88000;
inline constexpr u32 look_rows_stride = 352;
/// Row tables past this are never mixed.
inline constexpr u32 look_rows_limit = 0xFC0000;

/// The six special slots a look keeps a byte for: {number, kind}, kind 0 a
/// moves-table slot, kind 1 a row of the row table.
struct special_slot {
    u32 number;
    int kind;
};
inline constexpr special_slot special_slots[6]{{148, 0}, {130, 0}, {158, 0}, {127, 0}, {129, 0}, {34, 1}};
/// A special byte: none, or taken from a table of none of the three fighters.
inline constexpr u8 special_none = 0xFF;
inline constexpr u8 special_other = 0xFE;

/// Builds a look into the record with the random source's current state.
/// Writes only the record, the look's tables in the looks' own area (and a
/// built head there), the record's per-record look data and the last
/// build's dominance and head-is-torso flag.
void build_look(context& c, u32 record);

} // namespace kestrel_looks
