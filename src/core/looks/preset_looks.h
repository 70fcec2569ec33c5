#pragma once
// The seven preset looks: a further fighter whose record the game holds
// whole, copied into a record (one of Orvek's, for the players), with its
// name, moves and row table, and a head record built in the looks' own ROM
// area when the fighter has none.

#include "core/common/types.h"
#include "core/looks/looks_context.h"

namespace kestrel_looks {

/// Where a built head record, its model table and their end lie for Orvek's second and first record.
struct built_head {
    u32 record;
    u32 head;
    u32 table;
    u32 end;
};
inline constexpr built_head built_heads[2]{{orvek_second, 0xF80200, 0xF80280, 0xF80300},
                                           {orvek_first, 0xF80300, 0xF80380, 0xF80400}};

/// Whether the record is one of the two records preset 1..7 copies from.
bool is_preset_source(int preset, u32 record);
/// Makes the record show preset 1..7; anything else does nothing.
void apply_preset_look(context& c, u32 record, int preset);

/// Builds the head record of one of Orvek's records from one head model
/// record (0x2Dxxxx) and points the record at it.
void make_orvek_head(context& c, u32 record, u32 head_model);

/// The preset the record shows, 0 for none: its preset assignment, or for a
/// built look the preset fighter its head came from.
int record_preset(const context& c, u32 record);

} // namespace kestrel_looks
