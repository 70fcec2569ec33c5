#pragma once
// The hold of smooth motion: at a scene change (a new backdrop, or captures
// appearing after none) and after a board reset, in-between pictures would
// blend two different scenes. While the hold is active the pictures follow
// the frames exactly; it ends when the capture count settles, vanishes or
// after about 12 frames.

#include "core/common/types.h"

struct hold_record {
    bool enabled = true;     ///< the hold logic runs
    bool active = false;     ///< pictures follow the frames exactly
    int steps = 0;           ///< frames since the hold began, with bonus steps
    int count = 0;           ///< the capture count of this frame
    int previous_count = 0;  ///< the capture count of the frame before
    int backdrop = -2;       ///< the backdrop of this frame (-1 none, -2 not looked yet)
    int saved_backdrop = -2; ///< the backdrop when the hold began
    int last_count = 0;      ///< the count at the last frame that ended or skipped a hold
    int saved_count = 0;     ///< the last count when the hold began
    u64 start_frame = 0;     ///< the board frame at which the hold began; a reset keeps it

    enum class change : u8 { none, began, ended };

    // hold_record.cpp

    /// A board reset begins a hold (active, step 1); a picture-shape or window
    /// size change ends one (inactive). Both forget the counts and backdrops.
    void reset(bool start_active);
    /// One frame's capture count and backdrop; what became of the hold.
    change update(int capture_count, int sky);
};
