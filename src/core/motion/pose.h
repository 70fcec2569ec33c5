#pragma once
// Pose easing: when a fighter's move changes between two captures, the
// rotation that carries each joint of the new pose back to the pose last
// shown is kept, and the in-between pictures apply it with a weight that
// falls from 1 to 0 over 12 frames. It works on captures and on the
// per-object blend tables only; the emulated machine is never written.

#include <array>
#include <map>
#include <span>
#include <vector>

#include "core/common/types.h"
#include "core/motion/matrix_math.h"
#include "core/motion/pairing.h"
#include "core/motion/smooth_frame.h"

namespace kestrel_motion {

/// A rigid correction: unit quaternion w, x, y, z, then a translation.
using correction = std::array<f32, 7>;
inline constexpr correction identity_correction{1, 0, 0, 0, 0, 0, 0};

/// One player's pose transition.
struct pose_transition {
    std::vector<correction> world;  ///< per part, relative to the player's hips
    std::vector<u64> keys;          ///< the parts' keys in the capture it was made from
    std::vector<correction> joint;  ///< per part, relative to its parent
    correction root = identity_correction;  ///< of the hips, in the hips' own frame
    f64 start = -1;                 ///< frame of the capture it runs from; -1 none
    s32 rebuild = 0;                ///< captures that still rebuild it while the move stays

    void clear();
};

/// The switches, each looked up once by the board.
struct pose_switches {
    bool head_pinned = false;    ///< QK_HEAD_PINNED
    bool head_on_torso = false;  ///< QK_HEAD_ON_TORSO
    bool log = false;            ///< QK_POSELOG
    bool no_pose = false;        ///< QK_NOPOSE: transitions made, never applied
};

/// B applied first, then A.
matrix12 affine_product(const matrix12& a, const matrix12& b);
/// The inverse; false (out unchanged) when the 3x3 part's determinant is
/// below 1e-12 in magnitude or anything is not a number.
bool affine_inverse(const matrix12& m, matrix12& out);
/// The fraction a of a correction as a 3x4 matrix.
matrix12 slerp(const correction& c, f32 a);
/// The correction of a matrix: the unit quaternion of its 3x3 part and its translation.
correction correction_of(const matrix12& m);

/// The keys of the player's parts: first model word << 8 | its earlier repeats.
std::vector<u64> part_keys(const smooth_frame& capture, int player);

/// A player's models as the character record gives them.
struct pose_models {
    std::vector<u32> models;     ///< sorted model set
    std::vector<u32> heads;      ///< sorted head list
    std::vector<u32> character;  ///< sorted character list (the object tasks' models)
    u32 torso = 0;
    u32 hips = 0;
    std::map<u32, s32> roles;    ///< model -> part role
};

/// The models of the character record at the address in the image; false
/// when a model pointer's record lies outside it.
bool record_pose_models(std::span<const u8> rom, u32 record, pose_models& out);

/// The pose part of a capture for both players (a player without models gets none).
void fill_pose(smooth_frame& capture, const std::array<const pose_models*, 2>& models, const std::array<u16, 2>& moves,
               const pose_switches& sw);

/// The corrected world matrices of a player's parts (parents count only when earlier).
std::vector<matrix12> pose_chain(const std::vector<matrix12>& world, const std::vector<s32>& parents,
                                 const std::vector<s32>& index, const pose_transition& t, f32 x,
                                 const std::vector<u8>& head_flags, const pose_switches& sw);

/// QK_JOINTLOG's lines for a capture: per player with parts, each part's
/// position in the list and its place relative to the hips (x, y, z, and the
/// w of its turn).
void joint_log(const smooth_frame& capture);

/// The weight of a transition at a time: (1 - clamp((time - start) / 12))^2.
f64 ease_weight(f64 time, f64 start);

/// Makes, keeps or clears both players' transitions at a new capture.
void start_transition(std::array<pose_transition, 2>& t, const smooth_frame& previous, const smooth_frame& latest,
                      const pose_switches& sw);

/// Eases the latest capture's poses into the blend tables at the picture time.
void ease_poses(const std::array<pose_transition, 2>& t, const smooth_frame& latest, f64 picture_time,
                f64 previous_frame, blend_tables& tables, const pose_switches& sw);

} // namespace kestrel_motion
