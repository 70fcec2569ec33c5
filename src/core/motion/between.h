#pragma once
// The pure parts of an in-between picture: the fraction of the way from the
// previous capture to the latest at a display time, and the centre of the
// scene drawn.

#include <array>

#include "core/common/types.h"
#include "core/motion/pairing.h"
#include "core/motion/smooth_frame.h"

namespace kestrel_motion {

// between.cpp

/// The fraction at display time r (frames on the board's counter): the scene
/// shown lags max(2, spacing) frames behind r. 1 without a previous capture
/// or with captures out of order; clamped to [0, 1] (0 for no number).
f64 between_fraction(f64 r, const smooth_frame& previous, const smooth_frame& latest);
/// The mean translation of the capture's records with objects: each record's
/// blended matrix where `blended` holds and the tables have a valid entry,
/// else its own. (0, 0, 0) without such records.
std::array<f32, 3> scene_centre(const smooth_frame& drawn, const blend_tables& tables, bool blended);

} // namespace kestrel_motion
