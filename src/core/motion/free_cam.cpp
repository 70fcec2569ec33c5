/*
 * Finds the game's camera in a display list, measures it, and computes the view and backdrop shift
 * for a freely moved eye. walk_for_camera supplies a matrix, measure_camera turns it into a
 * game_camera, and eye_to_world, free_view and backdrop_shift all work from that result, so a
 * successful measurement has to come first. free_cam_move changes the pose that is then handed to
 * the last two.
 */
#include "core/motion/free_cam.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestrel_motion {

namespace {

constexpr f64 two_pi = 2.0 * std::numbers::pi;
/// 2048 backdrop units a full turn.
constexpr f64 backdrop_per_radian = 325.94932345220167;
/// The tilt's backdrop shift stops growing at 80 degrees.
constexpr f64 max_tilt = 1.3962634015954636;
/// Records below this address carry no polygons of a fighter: camera candidates.
constexpr u32 camera_records = 0x80000;

/// The free eye's axes: right, up, forward.
std::array<std::array<f64, 3>, 3> pose_axes(const free_cam_pose& pose, bool mirrored) {
    // Mirroring negates the right axis alone, matching the sign free_cam_move gives to sideways
    // steps.
    const f64 s = mirrored ? -1.0 : 1.0;
    const f64 sy = std::sin(pose.yaw), cy = std::cos(pose.yaw);
    const f64 sp = std::sin(pose.pitch), cp = std::cos(pose.pitch);
    return {{{s * cy, 0.0, -s * sy}, {-sp * sy, cp, -sp * cy}, {sy * cp, sp, cy * cp}}};
}

} // namespace

void free_cam_move(free_cam_state& s, f64 forward, f64 sideways, f64 up, f64 yaw_delta, f64 pitch_delta) {
    const f64 m = s.mirrored ? -1.0 : 1.0;
    free_cam_pose& p = s.pose;
    const f64 sy = std::sin(p.yaw), cy = std::cos(p.yaw), sp = std::sin(p.pitch), cp = std::cos(p.pitch);
    p.x += sy * cp * forward + m * cy * sideways;
    p.y += sp * forward + up;
    p.z += cy * cp * forward - m * sy * sideways;
    // The turn comes after the move, so the step above used the old direction. The remainder keeps
    // yaw within half a turn either way, however long the turning goes on.
    p.yaw = std::remainder(p.yaw + m * yaw_delta, two_pi);
    p.pitch = std::clamp(p.pitch + pitch_delta, -free_cam_max_pitch, free_cam_max_pitch);
}

bool measure_camera(const matrix12& m, game_camera& out) {
    if (!finite_matrix(m)) return false;
    game_camera c;
    for (int k = 0; k < 3; ++k) {
        const f64 x = m[3 * k], y = m[3 * k + 1], z = m[3 * k + 2];
        const f64 length = std::sqrt(x * x + y * y + z * z);
        // Guards the divisions below. As out is written only at the end, a refused matrix leaves
        // the caller's camera as it was.
        if (!(length >= 0.000001)) return false;
        c.n[k] = {x / length, y / length, z / length};
        c.t[k] = m[9 + k];
    }
    // The eye is where the translation leads back to: E = -(N T).
    for (int i = 0; i < 3; ++i) {
        // + 0.0 turns a negated zero into a plain one.
        const f64 e = -(c.n[i][0] * c.t[0] + c.n[i][1] * c.t[1] + c.n[i][2] * c.t[2]) + 0.0;
        (i == 0 ? c.eye.x : i == 1 ? c.eye.y : c.eye.z) = e;
    }
    // The game's axes in the world are N's columns.
    const std::array<f64, 3> right{c.n[0][0], c.n[1][0], c.n[2][0]};
    const std::array<f64, 3> forward{c.n[0][2], c.n[1][2], c.n[2][2]};
    c.eye.yaw = std::atan2(forward[0], forward[2]);
    // Rounding can leave a unit axis slightly beyond 1, where asin would give NaN, hence the
    // clamp.
    c.raw_pitch = std::asin(std::clamp(forward[1], -1.0, 1.0));
    c.eye.pitch = std::clamp(c.raw_pitch, -free_cam_max_pitch, free_cam_max_pitch);
    // The yaw's own level right is (cos yaw, 0, -sin yaw); a negative dot product with the game's
    // right axis means the two point apart.
    c.mirrored = std::cos(c.eye.yaw) * right[0] - std::sin(c.eye.yaw) * right[2] < 0;
    out = c;
    return true;
}

// The matrix takes a world point w to N-transposed times w plus T, so subtracting T and
// multiplying by N leads back. That inverse holds only while N's rows are at right angles;
// measure_camera makes them unit length but does not test their angles.
std::array<f64, 3> eye_to_world(const game_camera& c, const std::array<f32, 3>& p) {
    const std::array<f64, 3> d{p[0] - c.t[0], p[1] - c.t[1], p[2] - c.t[2]};
    std::array<f64, 3> w{};
    for (int i = 0; i < 3; ++i) w[i] = c.n[i][0] * d[0] + c.n[i][1] * d[1] + c.n[i][2] * d[2];
    return w;
}

// A point p goes to the world as N(p - T) and from there to the free eye as A(N(p - T) - pose),
// with A the free axes. Since the game's eye is -(N T), this splits into the rotation A N and the
// translation A(eye - pose), which is zero when both eyes share a position.
matrix12 free_view(const free_cam_pose& pose, bool mirrored, const game_camera& game) {
    const auto axes = pose_axes(pose, mirrored);
    const std::array<f64, 3> to_eye{game.eye.x - pose.x, game.eye.y - pose.y, game.eye.z - pose.z};
    matrix12 v{};
    for (int i = 0; i < 3; ++i) {
        const std::array<f64, 3>& a = axes[i];
        // Game axis j is N's column j.
        for (int j = 0; j < 3; ++j)
            v[3 * i + j] = static_cast<f32>(a[0] * game.n[0][j] + a[1] * game.n[1][j] + a[2] * game.n[2][j]);
        v[9 + i] = static_cast<f32>(a[0] * to_eye[0] + a[1] * to_eye[1] + a[2] * to_eye[2]);
    }
    return v;
}

std::array<f32, 2> backdrop_shift(const free_cam_pose& pose, bool mirrored, const game_camera& game,
                                  f32 game_focal_y, f32 free_focal_y) {
    const f64 s = mirrored ? -1.0 : 1.0;
    std::array<f32, 2> shift{};
    // The remainder takes the short way round: yaws of 3.1 and -3.1 differ by 6.2, which becomes
    // about -0.083 radians and 27 units rather than some 2000.
    shift[0] = static_cast<f32>(s * std::remainder(pose.yaw - game.eye.yaw, two_pi) * backdrop_per_radian);
    if (game_focal_y > 0 && free_focal_y > 0)
        shift[1] = static_cast<f32>(game_focal_y * std::tan(std::clamp(game.eye.pitch, -max_tilt, max_tilt)) -
                                    free_focal_y * std::tan(std::clamp(pose.pitch, -max_tilt, max_tilt)));
    return shift;
}

camera_walk walk_for_camera(const kestrel_video::list_reader& list, kestrel_video::smooth_draw* blending, u32 anchor,
                            bool collect_parts) {
    camera_walk found;
    matrix12 current{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    s32 matrices = 0;
    bool full_screen = false;
    const s32 kept_slot = blending ? blending->object_slot : 0;
    kestrel_video::walk_list(list, [&](u32 code, u32 n) {
        switch (code) {
        case 3: {
            const s32 x0 = sext16(list.dword(n + 8)), x1 = sext16(list.dword(n + 12));
            const s32 top = 422 - sext16(list.dword(n + 10)), bottom = 422 - sext16(list.dword(n + 14));
            // The corners may come in either order, hence min and max: fields of 40 and 422 give
            // 382 and 0, which pass. The flag holds until the next code 3.
            full_screen = x0 <= 1 && x1 > 493 && std::min(top, bottom) <= 1 && std::max(top, bottom) >= 382;
            return true;
        }
        case 11:
            for (u32 i = 0; i < 12; ++i) current[i] = list.real(n + 2 + 2 * i);
            // Counted before any object uses it, so objects after the first matrix get slot 1, and
            // objects that follow the same matrix share a slot.
            ++matrices;
            return true;
        case 1: break;
        default: return true;
        }
        if (!full_screen) return true;
        const u32 record = list.dword(n + 4) & 0x7FFFFF;
        matrix12 m = current;
        if (blending) {
            blending->object_slot = matrices;
            matrix12 blended;
            // When no blended matrix is to be had, m keeps the list's own.
            if (kestrel_video::smooth_matrix(*blending, blended)) m = blended;
            blending->clear_current();
        }
        if (record < camera_records) {
            // Returning false ends the walk, so parts listed after the anchor are not collected.
            // An anchor of 0 never matches.
            if (anchor != 0 && record == anchor) {
                found.anchor_met = true;
                found.anchor_matrix = m;
                return false;
            }
            // Only the first candidate is kept, but the walk goes on because the anchor may still
            // follow.
            if (!found.candidate) {
                found.candidate = true;
                found.first_record = record;
                found.first_matrix = m;
            }
        } else if (collect_parts) {
            found.parts.push_back({m[9], m[10], m[11]});
        }
        return true;
    });
    if (blending) {
        // Reached after an early stop as well, so the caller's slot is restored on either way out
        // of the walk.
        blending->object_slot = kept_slot;
        blending->clear_current();
    }
    return found;
}

} // namespace kestrel_motion
