#pragma once
// Names on the fighters' plates in the text layer of tile RAM: a look's name
// (or a preset copy's fighter) at each frame's end, and at draw time the
// names the players gave, over the plates and the top banner, with private
// glyph copies and an undo list the picture's end walks back.

#include <array>
#include <atomic>
#include <span>
#include <string>
#include <vector>

#include "core/common/types.h"
#include "core/looks/looks_context.h"

namespace kestrel_looks {

/// Words in a row of the tile map the names are written into.
inline constexpr u32 row_words = 64;

/// A replaced word: a tile RAM word index, or with bit 31 set a character RAM word index.
struct name_undo {
    u32 place = 0;
    u16 old = 0;
};
inline constexpr u32 char_place = 0x80000000u;

/// The tile chip's memories and change marks as the names write them.
struct text_layer {
    std::span<u16> tiles;      ///< tile RAM by word
    std::span<u16> chars;      ///< character RAM by word (16 words a pattern)
    std::span<u8> tile_dirty;  ///< one mark per marked tile word
    std::span<u8> char_dirty;  ///< one mark per pattern
    bool& tiles_changed;
    bool& chars_changed;
    u64& char_changes;
};

/// Where a player's mark lies on the picture; x -1 none. Read by the host
/// on another thread, hence atomics.
struct plate_mark {
    std::atomic<s32> x{-1};
    std::atomic<s32> y{0};
};

/// The names given for the players and how they are shown.
struct given_names {
    const std::array<std::string, 2>& names;
    bool banner = false;              ///< the names also go over the banner rows
    std::array<bool, 2> marks{};      ///< two blank columns beside the name
    std::array<plate_mark, 2>& mark_pos;
    s32 extra_columns = 0;            ///< picture columns added on each side at scale 1
};

/// Writes tile RAM word i when it differs and lies in the memory, with its change mark.
void put_tile(text_layer& layer, u64 i, u16 code);

/// The plate font's top-half code of a byte (clamped to 32..95; 0x80 and above count as below 32).
u16 plate_code(char ch);

/// Writes the names into the plates. Without given names the looks' names go
/// straight into tile RAM; with given names and an undo list every replaced
/// word is logged, the banner rows are written and the glyphs get copies.
void write_ziraved_names(const context& c, text_layer& layer, const given_names* given,
                         std::vector<name_undo>* undo);

/// Gives the letters of the plates private glyph copies (logged in undo).
void copy_name_glyphs(text_layer& layer, const given_names& given, std::vector<name_undo>& undo);

/// Puts the replaced words back, the last first, marking what changed.
void restore_names(text_layer& layer, const std::vector<name_undo>& undo);

} // namespace kestrel_looks
