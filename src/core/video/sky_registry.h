#pragma once
// Backdrop art: the game's eight stage backdrops are panoramas 256 tiles wide
// whose columns the game copies into tile map 2 (64 columns) as its view
// scrolls. The registry reads each panorama's whole tile map from the main
// program ROM once, fingerprints its columns, and works out each frame which
// backdrop is on screen and at which horizontal position, so that a wide
// picture can show the backdrop beyond what the tile map holds. The picture
// is the host's (a file per stage) or rendered here from the ROM's tile map.

#include <array>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/common/types.h"

namespace kestrel_video {

/// 64-bit FNV-1a of the renderer's fingerprints: its own offset basis, the published prime.
inline constexpr u64 fnv64_basis = 0x14650fb0739d0383ull;
inline constexpr u64 fnv64_prime = 0x100000001b3ull;
inline u64 fnv64_step(u64 hash, u64 value) { return (hash ^ value) * fnv64_prime; }

/// A stage backdrop in the main program ROM: its piece table, and the table
/// whose pieces' first rows replace row 0 (0: none).
struct stage_backdrop {
    const char* name;
    u32 pieces;
    u32 first_rows;
};
inline constexpr std::array<stage_backdrop, 8> stage_backdrops{{
    {"beach_clouds", 0x110002C, 0},
    {"canyon_mesas", 0x11117A8, 0},
    {"night_city", 0x1134370, 0},
    {"lake_mountain", 0x114C878, 0},
    {"desert_dunes", 0x11655B4, 0},
    {"karst_mountains", 0x116AF60, 0},
    {"dusk_clouds", 0x118A0E8, 0},
    {"sunset_clouds", 0x11190B8, 0x2E7AA4},
}};

/// Columns of a panorama; eight pieces of 32.
inline constexpr s32 sky_columns = 256;
/// Tile rows a piece gives at most.
inline constexpr s32 sky_max_rows = 48;
/// Where the panorama's row 0 lies in tile map 2 (48 pixels down).
inline constexpr s32 sky_map_row = 6;

/// One backdrop of the registry.
struct sky_art {
    std::string name;
    s32 rows = 0;                          ///< tile rows: the largest piece's, each capped at 48
    std::vector<u16> map;                  ///< 256 columns x rows, row-major
    std::unordered_map<u64, s32> keys;     ///< fingerprint -> column, for those unique within the period
    std::vector<u32> pixels;               ///< the picture, 0x00RRGGBB, width x height
    s32 width = 0;
    s32 height = 0;
    bool from_tiles = true;                ///< rendered here from map (else the host's)
    std::vector<s32> colours;              ///< distinct colour numbers of map, in order of appearance
    std::vector<s32> patterns;             ///< distinct pattern numbers of map, in order of appearance
    s32 period = sky_columns;              ///< the map repeats every this many columns
    u64 drawn_stamp = 0;                   ///< palette and patterns the picture was rendered with
    u64 seen_stamp = 0;                    ///< the stamp seen at the last attempt
    s32 seen_count = 0;                    ///< attempts in a row that saw seen_stamp
};

/// What the frame drawing decided about the backdrop; indices into the registry, -1 none.
struct sky_lock {
    s32 locked = -1;  ///< the entry tracked from frame to frame
    s32 shown = -1;   ///< the entry drawn this frame
    s32 offset = 0;   ///< picture column (board pixels, 0..2047) at screen column 0
    s32 scroll = 0;   ///< tile map 2's source column at the last lock or track
};

/// The board memories identification reads.
struct sky_screen {
    std::span<const u16> tile_ram;
    std::span<const u32> source;   ///< the backdrop layer's source index per pixel (0xFFFFFFFF none)
    s32 source_width = 0;          ///< the backdrop layer picture's width
    s32 extra = 0;                 ///< its columns left of the screen
};

// sky_registry.cpp

/// The registry's entries from the ROM image (reads past its end give 0).
std::vector<sky_art> build_sky_registry(std::span<const u8> rom);
/// Fingerprint of a map column over rows 1 .. rows - 1.
u64 sky_column_key(const sky_art& art, s32 column);
/// The same fingerprint of tile map 2's column c (0..63) over tile rows 7 .. 5 + rows.
u64 screen_column_key(std::span<const u16> tile_ram, s32 column, s32 rows);
/// The entry on screen (most columns known, the earlier on a tie, at least 4), or -1.
s32 find_sky(const std::vector<sky_art>& registry, std::span<const u16> tile_ram);
/// The votes of the screen's columns for each (entry, offset): the best entry
/// and offset, with its count (0 when nothing voted). Equal votes take the
/// lowest offset, equal entries the earlier.
struct sky_vote {
    s32 entry = -1;
    s32 offset = 0;
    s32 votes = 0;
};
sky_vote vote_sky(const std::vector<sky_art>& registry, std::span<const u16> tile_ram, s32 scroll);
/// At least three quarters of at least four checked screen columns still show
/// the entry's map at the offset.
bool sky_still_fits(const sky_art& art, std::span<const u16> tile_ram, s32 scroll, s32 offset);
/// The tile map 2 column at the screen's left edge, from the backdrop layer's
/// source at mid height; -1 when nothing of tile map 2 was drawn there.
s32 sky_left_column(const sky_screen& screen);
/// Fingerprint of the palette entries and patterns the entry's map uses.
u64 sky_tile_stamp(const sky_art& art, std::span<const u32> palette, std::span<const u16> char_ram);
/// Renders the entry's map into its picture (2048 x 8 rows, opaque).
void render_sky_pixels(sky_art& art, std::span<const u32> palette, std::span<const u16> char_ram);
/// What an attempt to render an entry from tiles came to.
enum class sky_render : u8 {
    current,   ///< the picture is of the palette and patterns on screen
    waiting,   ///< not yet: they must hold still over six attempts in a row (or a redraw asked)
    rendered,  ///< rendered now
};
/// An attempt to bring an entry's rendered picture up to date. While
/// `redrawing` (a picture of a frame already run) nothing counts.
sky_render render_sky_tiles(sky_art& art, std::span<const u32> palette, std::span<const u16> char_ram,
                            bool redrawing);
/// Hands a host picture to the entry of that name; false (nothing changed)
/// for a size below 1, fewer pixels than width x height or an unknown name.
bool set_sky_picture(std::vector<sky_art>& registry, const std::string& name, std::vector<u32>&& pixels, s32 width,
                     s32 height);

} // namespace kestrel_video
