// The free camera, the board's side: in every picture the game's camera is
// found in the list about to be drawn, the free eye is measured against it and
// the interpreter is handed the view that re-projects the game's eye space.
// The emulated machine is never written.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

#include "core/board/kestrel.h"

namespace {

bool env_once_log_free_cam() {
    static const bool on = std::getenv("QK_LOG_FREECAM") != nullptr;
    return on;
}

/// Fighters are found from this many drawn parts on.
constexpr std::size_t fighter_parts = 8;
/// Pictures the anchor may go undrawn before another candidate takes over.
constexpr s32 anchor_patience = 7;

bool finite_pose(const kestrel_motion::free_cam_pose& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) && std::isfinite(p.yaw) &&
           std::isfinite(p.pitch);
}

double degrees(double radians) { return radians * 180.0 / std::numbers::pi; }

} // namespace

void kestrel::free_cam_move(f64 forward, f64 sideways, f64 up, f64 yaw_delta, f64 pitch_delta) {
    kestrel_motion::free_cam_move(free_cam, forward, sideways, up, yaw_delta, pitch_delta);
}

void kestrel::free_cam_update() {
    kestrel_motion::free_cam_state& s = free_cam;
    video3d.free_cam_applied = false;
    s.backdrop_shift = {};
    if (!s.on || !video.wide) return;

    // The list the interpreter is about to draw.
    kestrel_video::smooth_draw& smooth = video3d.smooth;
    std::span<const u16> words;
    if (smooth.blending) words = smooth.list;
    else if (lists_enabled()) words = lists[list_to_draw()];
    if (words.size() < kestrel_video::display_state::ring_words) return;

    const kestrel_motion::camera_walk walk = kestrel_motion::walk_for_camera(
        {words}, smooth.blending ? &smooth : nullptr, static_cast<u32>(s.anchor), static_cast<bool>(free_cam_hook));
    kestrel_motion::matrix12 camera;
    if (walk.anchor_met) {
        s.misses = 0;
        camera = walk.anchor_matrix;
    } else {
        if (!walk.candidate) return;
        if (s.anchor != 0 && ++s.misses <= anchor_patience) return;
        s.anchor = static_cast<s32>(walk.first_record);
        s.misses = 0;
        s.reset_request = true;
        camera = walk.first_matrix;
    }

    kestrel_motion::game_camera game;
    if (!kestrel_motion::measure_camera(camera, game)) return;
    s.mirrored = game.mirrored;
    s.game_eye = game.eye;
    s.game_eye_known = true;

    const bool restart = s.reset_request;
    if (restart) {
        s.reset_request = false;
        s.pose = s.game_eye;
        video3d.free_cam_focal = {video3d.game_proj_x, video3d.game_proj_y};
    }

    if (free_cam_hook) {
        free_cam_scene scene;
        scene.game_x = game.eye.x;
        scene.game_y = game.eye.y;
        scene.game_z = game.eye.z;
        scene.game_yaw = game.eye.yaw;
        scene.game_pitch = game.eye.pitch;
        if (walk.parts.size() >= fighter_parts) {
            std::array<f64, 3> sum{};
            for (const std::array<f32, 3>& p : walk.parts) {
                const std::array<f64, 3> w = kestrel_motion::eye_to_world(game, p);
                for (int i = 0; i < 3; ++i) sum[i] += w[i];
            }
            const f64 count = static_cast<f64>(walk.parts.size());
            scene.centre_x = sum[0] / count;
            scene.centre_y = sum[1] / count;
            scene.centre_z = sum[2] / count;
            scene.fighters_found = std::isfinite(scene.centre_x) && std::isfinite(scene.centre_y) &&
                                   std::isfinite(scene.centre_z);
        }
        scene.restart = restart;
        // A pose the hook makes unusable is dropped for this picture.
        const free_cam_pose kept = s.pose;
        free_cam_hook(s.pose, scene);
        if (!finite_pose(s.pose)) s.pose = kept;
    }

    if (env_once_log_free_cam())
        std::fprintf(stderr,
                     "freecam: frame %llu anchor %06x game eye %.3f %.3f %.3f yaw %.2f pitch %.2f, free eye %.3f %.3f "
                     "%.3f yaw %.2f pitch %.2f, zoom %.0f, free %.0f\n",
                     static_cast<unsigned long long>(frame_counter), static_cast<unsigned>(s.anchor), game.eye.x,
                     game.eye.y, game.eye.z, degrees(game.eye.yaw), degrees(game.raw_pitch), s.pose.x, s.pose.y,
                     s.pose.z, degrees(s.pose.yaw), degrees(s.pose.pitch), static_cast<double>(video3d.game_proj_x),
                     static_cast<double>(video3d.free_cam_focal[0]));

    video3d.free_cam_transform = kestrel_motion::free_view(s.pose, s.mirrored, game);
    s.backdrop_shift =
        kestrel_motion::backdrop_shift(s.pose, s.mirrored, game, video3d.game_proj_y, video3d.free_cam_focal[1]);
    video3d.free_cam_applied = true;
}
