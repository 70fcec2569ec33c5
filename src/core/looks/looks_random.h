#pragma once
// The looks' one random source: a xorshift32 word in the board, seeded on the
// first draw from QK_SEED or the clock. Every look is drawn from it, so a
// given state builds the same look on any copy.

#include "core/common/types.h"
#include "core/looks/looks_context.h"

namespace kestrel_looks {

/// Steps the source once and returns the new state modulo n; 0 when n is 0
/// (the state is stepped all the same).
u32 looks_random(context& c, u32 n);

/// Sets the source to a seed. 0 would leave it unseeded, handing the next
/// draw to the clock, so it is taken as 1. (Restoring a saved state, 0
/// included, is a plain assignment of `look_random_state`.)
void set_looks_seed(looks_state& s, u32 seed);

/// QK_SEED's value as the first state: a decimal number as atoi reads it
/// (white space, a sign, the leading digits), its low 32 bits; 0 for none.
u32 parse_seed(const char* text);

} // namespace kestrel_looks
