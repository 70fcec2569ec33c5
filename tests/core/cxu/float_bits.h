#pragma once
// Float arguments and results as the 32-bit words the coprocessor moves.

#include <bit>

#include "core/common/types.h"

inline u32 fbits(f32 v) { return std::bit_cast<u32>(v); }
