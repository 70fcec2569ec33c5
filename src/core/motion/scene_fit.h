#pragma once
// The scene fit: one rigid motion fitted to the paired objects' positions,
// its outliers dropped, compared with the fits of the last frames; from it the
// verdicts whether the scene cut and whether the residuals may judge the
// pairs, and the re-pairing of badly fitting objects inside ambiguous runs.

#include <array>
#include <vector>

#include "core/common/types.h"
#include "core/motion/smooth_frame.h"

namespace kestrel_motion {

/// The summary of one fit.
struct fit_entry {
    s32 older_frame = -1;
    s32 newer_frame = -1;
    std::array<f64, 3> displacement{};  ///< mean step of the kept pairs
    f64 angle = 0;                      ///< the fitted rotation, degrees
    f64 spread = 0;                     ///< summed step lengths against summed depths
    bool written = false;               ///< a fit wrote it (an unwritten entry is never a reference)
};

/// What the fit leaves: verdicts and residuals of the last pairing, and the history that outlives it.
struct fit_state {
    bool fit_cut = false;
    bool fit_trusted = false;
    std::vector<f32> pair_residual;      ///< per newer record: its residual, -1 when not fitted
    std::array<fit_entry, 16> fit_history{};
    u32 next = 0;                        ///< the history entry written next

    /// The history as at construction.
    void forget_history();
};

// scene_fit.cpp

/// Fits the pairs of match (index into older per newer record, -1 unpaired),
/// sets the verdicts, the residuals and a history entry, and may re-pair
/// (another older record of the same model) or drop (-2) pairs of runs marked
/// in shifted. Returns how many pairs it changed. The verdicts and residuals
/// are expected reset by the caller.
s32 fit_pairs(fit_state& fit, const smooth_frame& older, const smooth_frame& newer, std::vector<s32>& match,
              const std::vector<u8>& shifted);

} // namespace kestrel_motion
