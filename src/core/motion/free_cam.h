#pragma once
// The free camera's maths: the player's eye, the game's camera measured from
// the matrix of the object that carries it, and the view that re-projects the
// game's eye space from the free eye. The board holds the state and draws;
// nothing here writes into the emulated machine.

#include <array>
#include <vector>

#include "core/common/types.h"
#include "core/motion/matrix_math.h"
#include "core/video/display_list.h"

namespace kestrel_motion {

/// 89 degrees: the pitch never reaches straight up or down.
inline constexpr f64 free_cam_max_pitch = 1.5533430342749535;

/// The free eye: position in the game's world units, yaw and pitch in radians.
/// Looks along (sin yaw cos pitch, sin pitch, cos yaw cos pitch).
struct free_cam_pose {
    f64 x = 0, y = 0, z = 0;
    f64 yaw = 0, pitch = 0;
};

/// What the free camera saw of the game in one picture.
struct free_cam_scene {
    f64 game_x = 0, game_y = 0, game_z = 0, game_yaw = 0, game_pitch = 0;
    f64 centre_x = 0, centre_y = 0, centre_z = 0;  ///< the fighters' centre, world units
    bool fighters_found = false;                   ///< the centre is meaningful
    bool restart = false;                          ///< the free eye was put on the game's eye in this picture
};

/// The board's free-camera state. The focal pairs and the view's validity and
/// transform live in the display state, where the interpreter reads them.
struct free_cam_state {
    bool on = false;
    bool reset_request = false;  ///< put the free eye on the game's eye at the next picture
    bool mirrored = false;       ///< the game's right axis points against the yaw's right
    free_cam_pose pose;
    free_cam_pose game_eye;      ///< of the last picture that had one
    bool game_eye_known = false;
    s32 anchor = 0;              ///< model record address of the camera's object; 0 none yet
    s32 misses = 0;              ///< pictures in a row without the anchor
    std::array<f32, 2> backdrop_shift{};  ///< layer pixels added to the stage backdrop's scroll
};

/// Moves along the view (forward), level sideways and up the world's vertical,
/// then turns; a mirrored game turns the other way so that right stays right.
void free_cam_move(free_cam_state& s, f64 forward, f64 sideways, f64 up, f64 yaw_delta, f64 pitch_delta);

/// The game's camera measured from its object's matrix.
struct game_camera {
    std::array<std::array<f64, 3>, 3> n{};  ///< the normalised axis groups, as rows
    std::array<f64, 3> t{};                 ///< the matrix's translation
    free_cam_pose eye;                      ///< pitch clamped to 89 degrees
    f64 raw_pitch = 0;                      ///< before the clamp
    bool mirrored = false;
};

/// False for a degenerate matrix (an axis group shorter than 1e-6, or a float
/// that is not a number): the picture keeps the game's own view.
bool measure_camera(const matrix12& m, game_camera& out);

/// The world position of a point of the game's eye space.
std::array<f64, 3> eye_to_world(const game_camera& c, const std::array<f32, 3>& p);

/// The view from the free eye: rotation rows then translation, taking a point
/// of the game's eye space into the free eye's.
matrix12 free_view(const free_cam_pose& pose, bool mirrored, const game_camera& game);

/// The stage backdrop's shift for the turn (x) and the tilt (y, only when both
/// second focal values are above 0) of the free eye against the game's.
std::array<f32, 2> backdrop_shift(const free_cam_pose& pose, bool mirrored, const game_camera& game,
                                  f32 game_focal_y, f32 free_focal_y);

/// What the walk of one list found.
struct camera_walk {
    bool anchor_met = false;
    matrix12 anchor_matrix{};
    bool candidate = false;  ///< an object below 0x80000 in a full-screen view
    u32 first_record = 0;
    matrix12 first_matrix{};
    std::vector<std::array<f32, 3>> parts;  ///< eye-space positions of the other objects, when asked
};

/// Walks the list as the interpreter does for the camera's object: objects
/// below record 0x80000 in a full-screen view are camera candidates, and the
/// anchor stops the walk. While the interpreter blends, each object's matrix is
/// its in-between one; the slot and current pointers are put back after.
camera_walk walk_for_camera(const kestrel_video::list_reader& list, kestrel_video::smooth_draw* blending, u32 anchor,
                            bool collect_parts);

} // namespace kestrel_motion
