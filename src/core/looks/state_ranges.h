#pragma once
// What a saved state may give the looks. Of the looks' members a state
// carries, those the looks later index with, loop over or write through must
// hold only what the looks themselves ever give them; a state from a file or
// a peer that holds anything else is refused whole rather than let in.

#include "core/looks/looks_context.h"

namespace kestrel_looks {

/// The name of the first loaded member outside its range, or null when every
/// one lies within. Builds the catalogue (from the game's own bytes) when it
/// is not built yet: held values may name only its records.
const char* loaded_state_fault(context& c);

} // namespace kestrel_looks
