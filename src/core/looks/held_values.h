#pragma once
// While the game boots (205 frames after a reset) the records carry the
// game's own moves tables: a look's moves-table word is put back to the
// game's value and the look's value held in the board, until the frame
// runner writes it back at the end of the window.

#include "core/common/types.h"
#include "core/looks/looks_context.h"

namespace kestrel_looks {

/// Frames after a reset during which moves tables are held back.
inline constexpr u64 hold_window = 205;

/// Puts each catalogued record's moves-table word back to the game's own,
/// holding the look's value (the first held value of a record stays).
void hold_rom_values(context& c);

/// hold_rom_values while the players' looks are applied, the board is
/// within the boot window and QK_STANCE_QK is not set (looked up every call).
void hold_if_booting(context& c);

/// The looks' part of a reset: the tracked run ends.
void forget_boot_state(looks_state& s);

} // namespace kestrel_looks
