#pragma once
// Words of the board's memories that more than one of its files reads, and
// the masked write of a bus word. Included only by the board's own files.

#include "core/common/types.h"

namespace kestrel_words {

/// Tile RAM words of the two layer scroll registers (0x70A004, 0x70A00C).
inline constexpr u32 x_scroll_word = 0x5002;
inline constexpr u32 y_scroll_word = 0x5006;
/// RAM B 0x5017F0: the game's scene word, 0x5020F0 while a stage is shown.
inline constexpr u32 scene_word_offset = 0x17F0;

/// The word with the mask's bits taken from the value.
inline u16 merge(u16 word, u16 value, u16 mask) { return static_cast<u16>((value & mask) | (word & ~mask)); }

} // namespace kestrel_words
