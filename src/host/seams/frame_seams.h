#pragma once
// What the steps around a board frame need of subsystems that are not built
// yet, one small function each, so that each drops in where it stands.

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "core/board/kestrel.h"

namespace frame_seams {

// TODO: fighter looks: hiding the picture.

/// The fighter looks hide the picture and the flags now; never until the looks are there.
inline bool looks_hide_picture(const kestrel&) { return false; }
/// A seed that names a look of the ROM set. The first lookup makes the list
/// (a pause while the menu holds the machine still).
inline bool is_look_name(kestrel& b, const std::string& name) { return b.look_list().contains(name); }

} // namespace frame_seams
