#pragma once
// What the steps around a board frame need of subsystems that are not built
// yet, one small function each, so that each drops in where it stands.

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "core/board/kestrel.h"

namespace frame_seams {

// TODO: fighter looks: the named looks of the ROM set.

/// The fighter looks hide the picture and the flags now; never until the looks are there.
inline bool looks_hide_picture(const kestrel&) { return false; }
/// A seed that names a look; none until the looks are there.
inline bool is_look_name(kestrel&, const std::string& name) {
    static_cast<void>(name);
    return false;
}

} // namespace frame_seams
