/*
 * Reads a scripted camera path from text and plays it over the camera's state. load turns each
 * line into a key, an orbit, an event or a setting; play then works out the pose for a given time.
 * Positions are handled as distance, angle and height about a smoothed centre between the
 * fighters, so the path follows them. Keys are joined by a smooth curve, while an orbit takes over
 * from its start and hands on to the keys after its end. play keeps the centre and each orbit's
 * starting pose between calls, so its times should run forwards.
 */
#include "host/freecam/free_cam_path.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numbers>

#include "host/files/host_files.h"

namespace {

constexpr f64 two_pi = 2.0 * std::numbers::pi;
constexpr f32 degree = 0.017453292f;
// 89 degrees in radians: play stops the pitch just short of straight up or down.
constexpr f32 max_pitch = 1.553343f;
/// The longest line read; the rest of a longer one is skipped.
constexpr std::size_t line_limit = 511;

using vec3 = free_cam_path::vec3;

f64 dot(const vec3& a, const vec3& b) {
    return static_cast<f64>(a[0]) * b[0] + static_cast<f64>(a[1]) * b[1] + static_cast<f64>(a[2]) * b[2];
}

// Eases from 0 to 1 with no speed at either end: 0.25 gives 0.10 and 0.5 gives 0.5. Input outside
// 0..1 is held at the ends, which play uses to finish a swing early.
f64 smootherstep(f64 x) {
    x = std::clamp(x, 0.0, 1.0);
    return x * x * x * (x * (x * 6 - 15) + 10);
}

/// The leading decimal number of a word (sign, digits, point, exponent); 0 when there is none.
f64 number(const std::string& w) {
    // Finds where the number ends before converting, so trailing text is ignored: "12.5abc" is
    // 12.5. The sign is handled here because from_chars accepts no leading plus.
    std::size_t i = 0;
    const bool negative = i < w.size() && w[i] == '-';
    if (i < w.size() && (w[i] == '+' || w[i] == '-')) ++i;
    const std::size_t first = i;
    std::size_t digits = 0;
    while (i < w.size() && w[i] >= '0' && w[i] <= '9') ++i, ++digits;
    if (i < w.size() && w[i] == '.') {
        ++i;
        while (i < w.size() && w[i] >= '0' && w[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) return 0;
    std::size_t end = i;
    if (i < w.size() && (w[i] == 'e' || w[i] == 'E')) {
        // An exponent counts only when it has digits, so "3e" reads as 3.
        std::size_t j = i + 1;
        if (j < w.size() && (w[j] == '+' || w[j] == '-')) ++j;
        const std::size_t exponent = j;
        while (j < w.size() && w[j] >= '0' && w[j] <= '9') ++j;
        if (j > exponent) end = j;
    }
    f64 v = 0;
    const auto r = std::from_chars(w.data() + first, w.data() + end, v, std::chars_format::general);
    if (r.ec != std::errc{}) return 0;  // beyond a double's range
    return negative ? -v : v;
}

/// A time word: "+n" after the running time, else n.
f64 time_word(const std::string& w, f64 t) { return !w.empty() && w[0] == '+' ? t + number(w.substr(1)) : number(w); }

f32 angle_word(const std::string& w) { return static_cast<f32>(number(w)) * degree; }

/// One line of at most line_limit bytes (NULs kept); false at the end of the file.
bool read_path_line(std::FILE* f, std::string& line) {
    line.clear();
    int c = std::fgetc(f);
    // Only an end met before any byte stops the reading; a last line without a newline is still
    // returned.
    if (c == EOF) return false;
    for (; c != EOF && c != '\n'; c = std::fgetc(f))
        if (line.size() < line_limit) line.push_back(static_cast<char>(c));
    return true;
}

std::vector<std::string> words_of(const std::string& line) {
    std::vector<std::string> words;
    std::string w;
    // Everything from '#' on is a comment; a line with none is taken whole.
    for (const char c : line.substr(0, line.find('#'))) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            if (!w.empty()) words.push_back(std::move(w));
            w.clear();
        } else {
            w.push_back(c);
        }
    }
    if (!w.empty()) words.push_back(std::move(w));
    return words;
}

} // namespace

// The level directions for a base yaw b: at 0 forward is +z and right is +x, at 90 degrees forward
// is +x and right is -z.
free_cam_path::state free_cam_path::state::turned(f64 b) {
    state s;
    const f32 sb = static_cast<f32>(std::sin(b)), cb = static_cast<f32>(std::cos(b));
    s.forward = {sb, 0, cb};
    s.right = {cb, 0, -sb};
    return s;
}

// Splits the offset from m into height along up and a level rest, and returns level distance,
// angle and height. Angle 0 lies behind m, opposite forward, and grows towards right: a point 5
// back and 2 up gives 5, 0, 2. The split holds only while up has length 1.
vec3 free_cam_path::state::rel_of(const vec3& p, const vec3& m) const {
    const vec3 d{p[0] - m[0], p[1] - m[1], p[2] - m[2]};
    const f64 h = dot(d, up);
    const vec3 g{static_cast<f32>(d[0] - h * up[0]), static_cast<f32>(d[1] - h * up[1]),
                 static_cast<f32>(d[2] - h * up[2])};
    return {static_cast<f32>(std::sqrt(dot(g, g))), static_cast<f32>(std::atan2(dot(g, right), -dot(g, forward))),
            static_cast<f32>(h)};
}

// The inverse of rel_of. The angle may run past a full turn, since only its sine and cosine are
// used.
vec3 free_cam_path::state::point_of(const vec3& r, const vec3& m) const {
    const f64 sa = std::sin(r[1]), ca = std::cos(r[1]);
    vec3 p{};
    for (int i = 0; i < 3; ++i)
        p[i] = static_cast<f32>(m[i] + r[2] * up[i] + r[0] * (sa * right[i] - ca * forward[i]));
    return p;
}

bool free_cam_path::load(const std::string& file_name) {
    const file_ptr f(open_file(file_name, "rb"));
    if (!f) {
        error = "can't open " + file_name;
        return false;
    }
    std::string line;
    // The running time shared by all lines: after "at 100 on", a key at "+20" falls at 120.
    f64 t = 0;
    for (long number = 1; read_path_line(f.get(), line); ++number) {
        const std::vector<std::string> words = words_of(line);
        if (words.empty()) continue;
        if (!parse_line(words, t)) {
            // The first bad line ends the load. Entries read before it stay in the lists, so
            // callers must go by loaded, which is set only at the end.
            error = file_name + " line " + std::to_string(number) + ": not understood";
            return false;
        }
    }
    loaded = true;
    return true;
}

// Expects at least one word. Each branch checks the word count before it indexes, and t moves on
// only when the line's time is accepted or, for an event, read.
bool free_cam_path::parse_line(const std::vector<std::string>& w, f64& t) {
    const std::string& first = w[0];
    const std::size_t n = w.size();
    if (first == "notoast") {
        no_toasts = true;
        return true;
    }
    if (first == "aim") {
        if (n != 2) return false;
        aim = static_cast<f32>(number(w[1]));
        return true;
    }
    if (first == "at") {
        if (n != 3) return false;
        t = time_word(w[1], t);
        events.push_back({t, w[2], false});
        return true;
    }
    if (first == "key") {
        if (n < 3) return false;
        key k;
        k.time = time_word(w[1], t);
        std::size_t look = 0;
        if (w[2] == "game") {
            if (n < 5) return false;
            k.position = position_game;
            look = 3;
        } else if (w[2] == "rel" || w[2] == "pos") {
            // Eight words guarantee the three numbers and the two look words after them, which the
            // shared look code below reads without a check of its own.
            if (n < 8) return false;
            k.position = w[2] == "rel" ? position_rel : position_pos;
            // A rel key's middle number is an angle in degrees; a pos key's three are plain
            // coordinates.
            if (k.position == position_rel) k.p = {static_cast<f32>(number(w[3])), angle_word(w[4]), static_cast<f32>(number(w[5]))};
            else k.p = {static_cast<f32>(number(w[3])), static_cast<f32>(number(w[4])), static_cast<f32>(number(w[5]))};
            look = 6;
        } else {
            return false;
        }
        if (w[look] == "lookat" && w[look + 1] == "game") {
            k.look = look_game;
        } else if (w[look] == "lookat" && w[look + 1] == "fighters") {
            k.look = look_fighters;
        } else if (w[look] == "look" && look + 2 < n) {
            k.look = look_angles;
            k.look_yaw = angle_word(w[look + 1]);
            k.look_pitch = angle_word(w[look + 2]);
        } else {
            return false;
        }
        t = k.time;
        keys.push_back(k);
        return true;
    }
    if (first == "orbit") {
        if (n < 5 || w[3] != "through") return false;
        orbit o;
        o.start = time_word(w[1], t);
        // A "+n" end counts from the orbit's own start: with the time at 100, "orbit +10 +60" runs
        // from 110 to 170.
        o.end = time_word(w[2], o.start);
        o.turn = angle_word(w[4]);
        for (std::size_t i = 5; i + 1 < n; i += 2) {
            if (w[i] == "radius") {
                o.radius_given = true;
                o.radius = static_cast<f32>(number(w[i + 1]));
            } else if (w[i] == "height") {
                o.height_given = true;
                o.height = static_cast<f32>(number(w[i + 1]));
            } else {
                return false;
            }
        }
        // A final option word without its value is ignored, but it must be an option.
        if (n > 5 && (n - 5) % 2 == 1 && w[n - 1] != "radius" && w[n - 1] != "height") return false;
        // The span must be longer than zero, because play divides by it.
        if (!(o.end > o.start)) return false;
        t = o.end;
        orbits.push_back(o);
        return true;
    }
    return false;
}

// The aim is a height added to the centre along up, so the camera can look above the middle point.
vec3 free_cam_path::aim_point(const state& s) const {
    return {centre[0] + aim * s.up[0], centre[1] + aim * s.up[1], centre[2] + aim * s.up[2]};
}

free_cam_path::values free_cam_path::current(const state& s) const {
    const vec3 r = s.rel_of(s.eye, centre);
    return {r[0], r[1], r[2], s.yaw, s.pitch};
}

bool free_cam_path::look_at_aim(const state& s, const vec3& p, f32& yaw, f32& pitch) const {
    const vec3 a = aim_point(s);
    const vec3 d{a[0] - p[0], a[1] - p[1], a[2] - p[2]};
    const f64 length = std::sqrt(dot(d, d));
    // With the eye on the aim point there is no direction to take: yaw and pitch are left as the
    // caller set them.
    if (!(length >= 0.000000001)) return false;
    yaw = static_cast<f32>(std::atan2(dot(d, s.right), dot(d, s.forward)));
    pitch = static_cast<f32>(std::asin(std::clamp(dot(d, s.up) / length, -1.0, 1.0)));
    return true;
}

// The pose at time x from keys sorted by time, in rel coordinates. An empty list gives the
// camera's present pose.
free_cam_path::values free_cam_path::evaluate(const state& s, const std::vector<key>& list, f64 x,
                                              const vec3& game_eye, f32 game_yaw, f32 game_pitch) const {
    if (list.empty()) return current(s);
    // Each key in rel coordinates, the angles unwrapped along the list.
    std::vector<vec3> r(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        const key& k = list[i];
        // pos and game keys are converted anew on each call, since the centre and the game's eye
        // move.
        r[i] = k.position == position_rel ? k.p : s.rel_of(k.position == position_pos ? k.p : game_eye, centre);
        if (i == 0) continue;
        // Between two rel keys the written difference counts, so 0 to 720 degrees circles twice.
        // Otherwise the shorter way is taken: 170 to -170 turns by 20, not by -340.
        const f64 turn = k.position == position_rel && list[i - 1].position == position_rel
                             ? static_cast<f64>(k.p[1]) - list[i - 1].p[1]
                             : std::remainder(static_cast<f64>(r[i][1]) - r[i - 1][1], two_pi);
        r[i][1] = static_cast<f32>(r[i - 1][1] + turn);
    }
    const auto look_of = [&](std::size_t i, const vec3& position, f32& yaw, f32& pitch) {
        const key& k = list[i];
        yaw = s.yaw;
        pitch = s.pitch;
        if (k.look == look_game) {
            yaw = game_yaw;
            pitch = game_pitch;
        } else if (k.look == look_angles) {
            yaw = k.look_yaw;
            pitch = k.look_pitch;
        } else {
            // Looking at the fighters depends on where the camera stands, so the position must be
            // known before the look.
            look_at_aim(s, s.point_of(position, centre), yaw, pitch);
        }
    };
    values v;
    const auto ends = [&](std::size_t i) {
        v.distance = std::max(r[i][0], 0.0f);
        v.angle = r[i][1];
        v.height = r[i][2];
        look_of(i, {v.distance, v.angle, v.height}, v.yaw, v.pitch);
        return v;
    };
    // Outside the keys' span the nearest end is held. A single key always returns here, so the
    // code below has at least two.
    if (x <= list.front().time) return ends(0);
    if (x >= list.back().time) return ends(list.size() - 1);
    // Finds the stretch that x lies in. Keys sharing a time are stepped over, so t1 is above t0
    // and the division below is sound.
    std::size_t j = 0;
    while (j + 2 < list.size() && list[j + 1].time <= x) ++j;
    const f64 t0 = list[j].time, t1 = list[j + 1].time;
    const f64 c = (x - t0) / (t1 - t0);
    vec3 p{};
    for (int a = 0; a < 3; ++a) {
        const f64 p0 = r[j][a], p1 = r[j + 1][a];
        // The slope at a key is taken across its two neighbours and scaled to this stretch; the
        // first and last keys have slope 0, so the camera starts and stops gently. With values 0,
        // 10, 40 at times 0, 10, 30, the second stretch starts with 40 / 30 * 20 = 26.7.
        const f64 m0 = j > 0 ? (p1 - r[j - 1][a]) / (t1 - list[j - 1].time) * (t1 - t0) : 0.0;
        const f64 m1 = j + 2 < list.size() ? (r[j + 2][a] - p0) / (list[j + 2].time - t0) * (t1 - t0) : 0.0;
        const f64 c2 = c * c, c3 = c2 * c;
        p[a] = static_cast<f32>(p0 * (2 * c3 - 3 * c2 + 1) + m0 * (c3 - 2 * c2 + c) + p1 * (3 * c2 - 2 * c3) +
                                m1 * (c3 - c2));
    }
    // The curve can overshoot its keys, and a distance below zero would put the camera on the
    // other side.
    p[0] = std::max(p[0], 0.0f);
    f32 y0 = 0, q0 = 0, y1 = 0, q1 = 0;
    // Both keys' looks are worked out from the present position, then blended, with yaw going the
    // shorter way round.
    look_of(j, p, y0, q0);
    look_of(j + 1, p, y1, q1);
    const f64 sm = smootherstep(c);
    return {p[0], p[1], p[2], static_cast<f32>(y0 + std::remainder(static_cast<f64>(y1) - y0, two_pi) * sm),
            static_cast<f32>(q0 + (static_cast<f64>(q1) - q0) * sm)};
}

void free_cam_path::play(state& s, const vec3& game_eye, f32 game_yaw, f32 game_pitch, const vec3* fighters, f64 t) {
    if (keys.empty() && orbits.empty()) return;
    if (fighters) {
        // The centre jumps to the fighters when first found, then trails them with a time constant
        // of 14 frames: 14 frames later it has covered about 63% of the way. Time that stands
        // still or runs back moves it by nothing.
        const f64 k = centre_known ? 1.0 - std::exp(-std::max(t - previous_time, 0.0) / 14.0) : 1.0;
        for (int i = 0; i < 3; ++i) centre[i] = static_cast<f32>(centre[i] + ((*fighters)[i] - centre[i]) * k);
        centre_known = true;
    }
    previous_time = t;
    // Until the fighters have been found once there is nothing to place the path around, so the
    // camera is left as it is.
    if (!centre_known) return;

    static const bool log = std::getenv("QK_TEST_FREECAM_PATH_LOG") != nullptr;
    if (log && t >= 30 && (logged_time < 0 || t >= logged_time + 30)) {
        logged_time = t;
        const vec3 g = s.rel_of(game_eye, centre);
        std::fprintf(stderr, "(path) %.1f: the game's camera rel %.2f %.1f %.2f, looking %.1f %.1f; %d fighters found\n",
                     t, static_cast<double>(g[0]), g[1] / static_cast<double>(degree), static_cast<double>(g[2]),
                     game_yaw / static_cast<double>(degree), game_pitch / static_cast<double>(degree),
                     fighters ? 2 : 0);
    }

    // Keys inside an orbit's span are not used.
    std::vector<key> usable;
    for (const key& k : keys)
        if (std::none_of(orbits.begin(), orbits.end(),
                         [&](const orbit& o) { return k.time > o.start && k.time <= o.end; }))
            usable.push_back(k);
    // Keys may be written out of order; those with the same time keep the file's order.
    std::stable_sort(usable.begin(), usable.end(), [](const key& a, const key& b) { return a.time < b.time; });
    const auto keys_until = [&](f64 limit) {
        std::vector<key> list;
        for (const key& k : usable)
            if (k.time <= limit) list.push_back(k);
        return list;
    };

    // The orbit begun last stays in charge even after its end, until a later one starts.
    orbit* now = nullptr;
    f64 next_start = INFINITY;
    for (orbit& o : orbits) {
        if (o.start <= t) {
            if (!now || o.start > now->start) now = &o;
        } else {
            next_start = std::min(next_start, o.start);
        }
    }
    values v;
    if (!now) {
        // Before the first key the path leaves the camera alone.
        if (usable.empty() || t < usable.front().time) return;
        // Keys after the next orbit's start are held back, or they would bend the curve leading up
        // to it.
        v = evaluate(s, keys_until(next_start), t, game_eye, game_yaw, game_pitch);
    } else {
        orbit& o = *now;
        // The starting pose is taken once, at the orbit's start time rather than at t, so a late
        // first call gives the same orbit. Keys at exactly that time still count. With none before
        // it, the orbit starts from the camera's present pose.
        if (!o.begun) {
            const std::vector<key> before = keys_until(o.start);
            const values b = evaluate(s, before, o.start, game_eye, game_yaw, game_pitch);
            o.start_distance = b.distance;
            o.start_angle = b.angle;
            o.start_height = b.height;
            o.start_yaw = b.yaw;
            o.start_pitch = b.pitch;
            o.begun = true;
        }
        // The turn is added without wrapping, so 720 degrees goes round twice; a radius or height
        // not given stays as it was at the start.
        const vec3 end_state{o.radius_given ? o.radius : o.start_distance, o.start_angle + o.turn,
                             o.height_given ? o.height : o.start_height};
        std::vector<key> after;
        for (const key& k : usable)
            if (k.time > o.end) after.push_back(k);
        if (t >= o.end && !after.empty()) {
            // A made-up key at the orbit's end joins it to the keys that follow. It is a rel key
            // with the full angle, so after a 360 degree orbit from 0 a rel key at 0 winds all the
            // way back, while one at 360 stays.
            key joint;
            joint.time = o.end;
            joint.position = position_rel;
            joint.p = end_state;
            joint.look = look_fighters;
            after.insert(after.begin(), joint);
            v = evaluate(s, after, t, game_eye, game_yaw, game_pitch);
        } else {
            // With no keys to follow, time stops at the orbit's end and the camera holds there,
            // still following the centre.
            const f64 u = (std::min(t, o.end) - o.start) / (o.end - o.start);
            const f64 sm = smootherstep(u);
            v.distance = static_cast<f32>(o.start_distance + (end_state[0] - o.start_distance) * sm);
            v.angle = static_cast<f32>(o.start_angle + (end_state[1] - o.start_angle) * sm);
            v.height = static_cast<f32>(o.start_height + (end_state[2] - o.start_height) * sm);
            f32 yaw = s.yaw, pitch = s.pitch;
            look_at_aim(s, s.point_of({v.distance, v.angle, v.height}, centre), yaw, pitch);
            // The look turns from its starting direction to the aim within the first quarter: in
            // an orbit of 400 frames it is on the fighters from frame 100.
            const f64 swing = smootherstep(4 * u);
            v.yaw = static_cast<f32>(o.start_yaw + std::remainder(static_cast<f64>(yaw) - o.start_yaw, two_pi) * swing);
            v.pitch = static_cast<f32>(o.start_pitch + (static_cast<f64>(pitch) - o.start_pitch) * swing);
        }
    }
    // Only here do the rel values become a position again, about the centre as it stands now.
    s.eye = s.point_of({v.distance, v.angle, v.height}, centre);
    s.yaw = v.yaw;
    s.pitch = std::clamp(v.pitch, -max_pitch, max_pitch);
}
