#pragma once
// What the looks' table row of a player's character leads to: its model
// list, and the game's object tasks that took a row before a look changed
// it. The tasks go back to the routine that reads their row, and chains
// whose root jumped are set back to their rest shape.

#include <optional>
#include <vector>

#include "core/common/types.h"
#include "core/looks/looks_context.h"

namespace kestrel_looks {

/// The routine words of the tasks handled here, and the one that reads the row again.
inline constexpr u32 task_took_row = 0x00FFC577;
inline constexpr u32 task_with_chains = 0x00FFC57B;
inline constexpr u32 task_read_row = 0x00FFC49D;

/// The pointer of the looks' table row of player p's character; none without a row.
std::optional<u32> player_row(const context& c, int player);

/// Appends the model addresses of player p's row to out (with the code patches in).
void character_models(const context& c, int player, std::vector<u32>& out);

/// The pass over work RAM's object tasks at each frame's end.
void patch_object_tasks(context& c);

} // namespace kestrel_looks
