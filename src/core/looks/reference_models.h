#pragma once
// Which models belong to the game's own fighters (the reference models), and
// the colour code the reference fighter's skin mostly uses. Both are worked
// out once per board from the game's own bytes and then kept.

#include <span>
#include <unordered_set>

#include "core/common/types.h"
#include "core/looks/looks_context.h"

namespace kestrel_looks {

inline constexpr u32 reference_record = 0xFD369B;

/// A model record's model address: 0 when its 12 bytes pass the image.
u32 look_record_link(std::span<const u8> rom, u64 record);

/// Adds the model addresses reachable from character record a.
void collect_reference_models(const context& c, u32 a, std::unordered_set<u32>& set);

/// Whether the model address belongs to one of the game's fighters.
bool is_reference_record(context& c, u32 model);

/// The colour code the reference fighter's parts mostly use; -1 for none.
s32 skin_colour(context& c);

} // namespace kestrel_looks
