#pragma once
// The looks outside the fights: a name beside each entry of the game's
// ranking table, moved along when the game re-sorts it and drawn on the
// ranking screen, and the select screen's tiles for players with a look or
// a parameter preset.

#include <array>
#include <span>
#include <string>

#include "core/common/types.h"
#include "core/looks/looks_context.h"
#include "core/looks/plate_names.h"

namespace kestrel_looks {

inline constexpr u32 ranking_table = 0xF800;  ///< work RAM: 18 entries of 10 bytes
inline constexpr u32 ranking_entry_bytes = 10;
inline constexpr u32 ranking_count = 18;
inline constexpr u32 ranking_bytes = ranking_entry_bytes * ranking_count;

/// The board's ranking names and what they were last matched against.
struct ranking_memory {
    std::array<std::string, ranking_count>& names;
    std::span<u8, ranking_bytes> snapshot;
    bool& taken;
    u64& version;  ///< goes up whenever the names change
};

/// Follows the ranking table at a frame's end and draws the names on the ranking screen.
void track_ranking_names(const context& c, text_layer& layer, ranking_memory& r);

/// Rewrites the select screen's tiles for players with a look or a parameter preset.
void patch_hud_tiles(const context& c, text_layer& layer);

} // namespace kestrel_looks
