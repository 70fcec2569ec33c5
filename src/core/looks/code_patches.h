#pragma once
// The looks' code patches in the game's program, the hook block that stands
// in for a missing head record, the parameter row and the parameter presets.
// Each site is written only where it holds the game's bytes or the patched
// ones; every write goes through the context's writer, so native code made
// from changed bytes hears of it.

#include <array>
#include <functional>

#include "core/common/types.h"
#include "core/looks/looks_context.h"

namespace kestrel_looks {

/// The relative u32 a call at the site uses to reach the target.
constexpr u32 relative(u32 site, u32 target) { return target - site; }

/// The six sites that read the record's special bytes, and their routines.
struct special_site {
    u32 site;
    u8 b;
};
inline constexpr std::array<special_site, 6> special_sites{{
    {0xFE9D24, 0x0B}, {0xFE9DA3, 0x02}, {0xFE9E6B, 0x02}, {0xFEA423, 0x02}, {0xFE9255, 0x08}, {0xFE94F3, 0x08},
}};
inline constexpr u32 special_routines = 0xF90800;  ///< routine k at + 32 k

inline constexpr u32 hook_block = 0xF80000;
inline constexpr std::array<u32, 4> hookable_records{0xFD369B, 0xFD510F, 0xFD5285, 0xFD53FB};
inline constexpr u32 param_row = 0xFD278B;
inline constexpr u32 param_row_size = 18;

/// The ten parameter preset sites: address and length.
struct preset_site {
    u32 address;
    u32 length;
};
inline constexpr std::array<preset_site, 10> preset_sites{{
    {0xFD2EE7, 2}, {0xFD2EBB, 2}, {0xFD2A73, 4}, {0xFD2A93, 2}, {0xFD2AB3, 2},
    {0xFD2AD3, 2}, {0xFD2B60, 1}, {0xFD2B5B, 1}, {0xFDA944, 1}, {0xFDA93F, 1},
}};

/// Puts the looks' code patches in (on) or takes them out where the game's
/// or the patched bytes stand, and writes the looks' tables; true when a
/// site's bytes changed. Nothing changes without the guard's bytes at 0xFFC4B6.
bool patch_looks_code(context& c, bool on);

/// Points the hookable records without a head of their own at the hook
/// block, for the record (0: none) when its head's word allows it.
void write_hook_data(context& c, u32 record);

/// Parameter row n (clamped to 0..7; 0 the game's own) into the image.
void write_preset_row(context& c, int n);

/// Parameter preset n (clamped to 0..7; 0 the game's own bytes) over the ten
/// sites, the hook block and the parameter row. `give_back` returns a record
/// that carries a look to the game's own, for a preset's records while the
/// players' looks are in the image.
void apply_param_preset(context& c, int n, const std::function<void(u32 record)>& give_back);

} // namespace kestrel_looks
