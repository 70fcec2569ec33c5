#pragma once
// Pairing the objects of two captures and blending their matrices: the
// records aligned by the model words drawn under them, each pair's matrix
// moved part of the way (the translation linearly, a noticeable turn through
// a polar decomposition and a quaternion slerp), jumps marked, and the
// decision whether the two captures can be blended at all.

#include <array>
#include <vector>

#include "core/common/types.h"
#include "core/motion/scene_fit.h"
#include "core/motion/smooth_frame.h"

namespace kestrel_motion {

/// The per-record tables of a pairing, one entry per record of its newer capture.
struct blend_tables {
    std::vector<std::array<f32, 12>> matrix;  ///< the blended matrix to draw with
    std::vector<u8> valid;                    ///< 1 when the record has a blended matrix
    std::vector<std::array<f32, 12>> from;    ///< the older capture's matrix of the pair
    std::vector<std::array<f32, 12>> to;      ///< the newer capture's matrix of the pair
    std::vector<std::array<f32, 4>> light;    ///< the older light, w 1 when it was known

    /// n zeroed entries in every table (storage kept).
    void reset(std::size_t n);
};

/// Switches of one pairing.
struct pair_options {
    bool draw_previous = false;  ///< the picture shows the older capture's list (extrapolations)
    bool no_turn_blend = false;  ///< QK_NO_TURN_BLEND: every matrix blended entry by entry
    bool log = false;            ///< QK_LOG_SMOOTH: the "P" and "M" lines
    bool redrawing = false;      ///< a redraw: no "P" line
};

/// Everything a pairing writes, kept by the board between pictures.
struct pair_state {
    blend_tables tables;
    bool cut = false;
    s32 count_jumped = 0;
    s32 count_unmatched = 0;  ///< incremented here, zeroed by the picture
    s32 count_blended = 0;    ///< incremented here, zeroed by the picture
    fit_state fit;
    // Working arrays of one pairing, kept for their storage.
    std::vector<s32> match;
    std::vector<u8> shifted;
    std::vector<u8> jumped;
};

// pairing.cpp

/// Pairs the records of older and newer and fills the tables for parameter
/// a (above 1 extrapolates beyond newer); sets cut.
void pair_objects(pair_state& state, const smooth_frame& older, const smooth_frame& newer, f64 a,
                  const pair_options& options);
/// The orthonormal factor of a 3x3 matrix (rows: three triples) by at most 20
/// steps of M = (M + M^-T) / 2.
std::array<f32, 9> polar_rotation(const std::array<f32, 9>& m);
/// The axes (floats 0..8) of the blend at a from older to newer, when the pair
/// turned by more than about 25 degrees and both are well formed; false leaves
/// the linear blend.
bool blend_rotation(const std::array<f32, 12>& older, const std::array<f32, 12>& newer, f64 a,
                    std::array<f32, 12>& out);

} // namespace kestrel_motion
