#pragma once
// The video state of the moment of a remembered in-between picture: what a
// redraw swaps in to paint that picture again after the board ran on.

#include <array>
#include <vector>

#include "core/common/types.h"
#include "core/motion/scroll.h"
#include "core/motion/smooth_frame.h"
#include "core/video/sky_registry.h"
#include "core/video/view.h"

namespace kestrel_motion {

struct video_snapshot {
    bool taken = false;                  ///< holds a state (until then a swap does nothing)
    u64 frame_counter = 0;
    smooth_frame latest, previous, oldest;
    s32 cut_frame = -1;
    scroll_ring scroll{};
    std::vector<u16> tile_ram;
    std::vector<u16> char_ram;           ///< copied again only when the board's change counter moved
    u64 char_changes = 0;
    std::vector<u32> palette_rgb;        ///< the converted colours
    std::vector<u16> palette_ram;
    std::vector<u16> colour_table;
    std::array<kestrel_video::light_entry, 256> lighting{};
    std::array<f32, 3> light{};
    bool lighting_on = false;
    u32 scene_word = 0;                  ///< RAM B 0x5017F0
    bool wide = false;                   ///< the frame drawing's wide decision
    bool stage_drawn = false;
    kestrel_video::sky_lock sky{};       ///< the backdrop art chosen
};

} // namespace kestrel_motion
