#pragma once
// Places in the board's video memories and the screen's shape that more than
// one reader of them needs.

#include "core/common/types.h"

namespace kestrel_video {

/// Tile map 2 in tile RAM: 64 x 64 words from 0x2000.
inline constexpr u32 tile_map_2 = 0x2000;
/// The screen's rows, and the column the backdrops are centred on.
inline constexpr s32 screen_rows = 384;
inline constexpr s32 centre_column = 248;
/// Where the object table starts in the 3D memory's addresses.
inline constexpr u32 object_table_base = 0x40000u;
/// A display-list entry flag: the colour address steps on.
inline constexpr u32 colour_step_bit = 1u << 12;

} // namespace kestrel_video
