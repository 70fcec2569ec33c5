#pragma once
// A scripted flight of the free camera for test runs: keys (where the eye is
// and where it looks at given times), orbits around the fighters and timed
// events, read from a text file. Positions are relative to the fighters'
// smoothed centre, in a level frame turned to the game's heading when the
// path starts.

#include <array>
#include <string>
#include <vector>

#include "core/common/types.h"

struct free_cam_path {
    using vec3 = std::array<f32, 3>;

    enum position_mode : int { position_game = 0, position_rel = 1, position_pos = 2 };
    enum look_mode : int { look_game = 0, look_fighters = 1, look_angles = 2 };

    struct key {
        f64 time = 0;
        int position = position_game;
        vec3 p{};  ///< rel: distance, angle (radians), height; pos: x, y, z
        int look = look_game;
        f32 look_yaw = 0, look_pitch = 0;
    };
    struct orbit {
        f64 start = 0, end = 0;
        f32 turn = 0;
        bool radius_given = false, height_given = false;
        f32 radius = 0, height = 0;
        // Filled when the orbit begins.
        bool begun = false;
        f32 start_distance = 0, start_angle = 0, start_height = 0, start_yaw = 0, start_pitch = 0;
    };
    struct event {
        f64 time = 0;
        std::string name;
        bool done = false;
    };

    /// The frame a path plays in, and the eye: yaw relative to the base yaw.
    struct state {
        vec3 up{0, 1, 0}, forward{0, 0, 1}, right{1, 0, 0};
        vec3 eye{};
        f32 yaw = 0, pitch = 0;

        /// The frame turned to base yaw b.
        static state turned(f64 b);
        /// Distance, angle and height of point p about centre m.
        vec3 rel_of(const vec3& p, const vec3& m) const;
        /// The point at rel coordinates r about centre m.
        vec3 point_of(const vec3& r, const vec3& m) const;
    };

    /// What a key list gives at a time.
    struct values {
        f32 distance = 0, angle = 0, height = 0, yaw = 0, pitch = 0;
    };

    std::vector<key> keys;
    std::vector<orbit> orbits;
    std::vector<event> events;
    bool no_toasts = false;
    bool loaded = false;
    f32 aim = 0;
    bool centre_known = false;
    vec3 centre{};
    f64 previous_time = 0;
    std::string error;
    f64 logged_time = -1;  ///< the path log's last line; -1 none yet

    /// Reads the file; false with `error` set when it can't be opened or a line is not understood.
    bool load(const std::string& file_name);
    /// Sets the state's eye, yaw and pitch for path time t; game yaw is relative to the base.
    void play(state& s, const vec3& game_eye, f32 game_yaw, f32 game_pitch, const vec3* fighters, f64 t);
    /// A key list at time x.
    values evaluate(const state& s, const std::vector<key>& list, f64 x, const vec3& game_eye, f32 game_yaw,
                    f32 game_pitch) const;

private:
    bool parse_line(const std::vector<std::string>& words, f64& t);
    values current(const state& s) const;
    /// Yaw and pitch from p towards the aim point; false when it is too near.
    bool look_at_aim(const state& s, const vec3& p, f32& yaw, f32& pitch) const;
    vec3 aim_point(const state& s) const;
};
