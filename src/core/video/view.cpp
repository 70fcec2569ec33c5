// Viewport, projection, light and clip planes. Every operation is single
// precision, one at a time, as the board's pictures must agree bit for bit
// between peers and with the GPU path.

#include "core/video/view.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <tuple>

namespace kestrel_video {

namespace {

// Projection divides by z, so points cut at this plane keep a z above zero.
constexpr f32 near_z = 0.05f;

bool log_viewports() {
    // The environment is read once, at the first call; later changes to it have no effect.
    static const bool on = std::getenv("QK_LOG_VIEWPORT") != nullptr;
    return on;
}

void log_viewport(f32 cx, f32 cy, f32 left, f32 right, f32 top, f32 bottom) {
    static std::mutex lock;
    static std::set<std::tuple<f32, f32, f32, f32, f32, f32>> seen;
    std::lock_guard<std::mutex> guard(lock);
    // Each distinct set of values is printed once. The lock covers both the set and the print, so
    // calls from several threads don't collide.
    if (!seen.insert({cx, cy, left, right, top, bottom}).second) return;
    std::fprintf(stderr, "viewport c=(%g,%g) x=%g..%g y=%g..%g\n", cx, cy, left, right, top, bottom);
}

// The side planes share one intersection: along the axis a (y or x) against z x slope.
template <int axis>
f32 coord(const point_t& p) {
    return axis == 0 ? p.x : p.y;
}

// Finds where the edge pq meets a side plane. With f = z * slope - coordinate, which is zero on
// the plane, the weight of p is f(q) / (f(q) - f(p)). For slope 1, p at x 3, z 1 and q at x 0, z
// 1, f is -2 and 1, so t = 1/3 and x = 1. The points must lie on opposite sides, or the divisor
// can be zero.
template <int axis>
void side_intersect(const view_t& view, point_t& out, const point_t& p, const point_t& q, f32 slope) {
    const f32 t = (q.z * slope - coord<axis>(q)) / ((q.z - p.z) * slope - (coord<axis>(q) - coord<axis>(p)));
    const f32 u = 1.0f - t;
    out.x = t * p.x + u * q.x;
    out.y = t * p.y + u * q.y;
    out.z = t * p.z + u * q.z;
    // The new x, y and z need fresh screen values before the point is used.
    project_point(view, out);
}

// The test is strict, as in the other planes: a point exactly on the plane counts as inside.
bool near_outside(const view_t&, const point_t& p) { return p.z < near_z; }
void near_intersect(const view_t& view, point_t& out, const point_t& p, const point_t& q) {
    const f32 t = (q.z - near_z) / (q.z - p.z);
    const f32 u = 1.0f - t;
    out.x = t * p.x + u * q.x;
    out.y = t * p.y + u * q.y;
    // Set directly rather than interpolated, so rounding cannot leave the new point outside the
    // plane that made it.
    out.z = near_z;
    project_point(view, out);
}
bool top_outside(const view_t& v, const point_t& p) { return p.y > p.z * v.slope_top; }
void top_intersect(const view_t& v, point_t& o, const point_t& p, const point_t& q) { side_intersect<1>(v, o, p, q, v.slope_top); }
bool bottom_outside(const view_t& v, const point_t& p) { return p.z * v.slope_bottom > p.y; }
void bottom_intersect(const view_t& v, point_t& o, const point_t& p, const point_t& q) { side_intersect<1>(v, o, p, q, v.slope_bottom); }
bool left_outside(const view_t& v, const point_t& p) { return p.z * v.slope_left > p.x; }
void left_intersect(const view_t& v, point_t& o, const point_t& p, const point_t& q) { side_intersect<0>(v, o, p, q, v.slope_left); }
bool right_outside(const view_t& v, const point_t& p) { return p.x > p.z * v.slope_right; }
void right_intersect(const view_t& v, point_t& o, const point_t& p, const point_t& q) { side_intersect<0>(v, o, p, q, v.slope_right); }

} // namespace

s32 f32_to_s32(f32 v) {
    // NaN fails both comparisons, so the negated test catches it as well; casting such a value
    // would be undefined.
    if (!(v >= -2147483648.0f && v < 2147483648.0f)) return static_cast<s32>(0x80000000u);
    return static_cast<s32>(v);
}

// The scale and extra of the view must be set before this call. The clip slopes are not touched
// here, so update_clip_slopes has to follow for them to match the new edges.
void set_viewport(view_t& view, f32 cx, f32 cy, f32 left, f32 right, f32 top, f32 bottom) {
    if (log_viewports()) log_viewport(cx, cy, left, right, top, bottom);
    view.centre_x = f32_to_s32(cx);
    view.centre_y = f32_to_s32(cy);
    // A full-width viewport takes in the wide picture's extra columns.
    if (view.extra > 0 && left <= 1 && right >= 494) {
        right += view.extra;
        left -= view.extra;
    }
    view.left = left;
    view.right = right;
    view.top = top;
    view.bottom = bottom;
    const f32 s = view.scale;
    view.clip_min_x = f32_to_s32((left + view.extra) * s);
    // The pixel after the right edge is scaled and then one is taken off, so all scaled copies of
    // the last column count. With extra 64, right 559 and scale 2 the limit is 624 * 2 - 1 = 1247.
    view.clip_max_x = f32_to_s32((view.extra + right + 1.0f) * s) - 1;
    view.clip_min_y = f32_to_s32(top * s);
    view.clip_max_y = f32_to_s32((bottom + 1.0f) * s) - 1;
}

// Solves the projection for x / z and y / z at the viewport edges: centre 248, left 0, no offset
// and proj_x 496 give a left slope of -0.5. proj_x and proj_y must be nonzero.
void update_clip_slopes(view_t& view, bool own_rasteriser) {
    const f32 e = own_rasteriser ? 1.0f : 0.0f;
    const f32 cx = static_cast<f32>(view.centre_x);
    const f32 cy = static_cast<f32>(view.centre_y);
    view.slope_top = (cy - view.top - view.centre_offset_y) / view.proj_y;
    // Screen rows grow downwards, so the extra pixel is subtracted here but added on the right.
    view.slope_bottom = (cy - view.bottom - e - view.centre_offset_y) / view.proj_y;
    view.slope_left = (view.left - cx - view.centre_offset_x) / view.proj_x;
    view.slope_right = (view.right + e - cx - view.centre_offset_x) / view.proj_x;
}

std::array<f32, 3> light_vector(f32 x, f32 y, f32 z) {
    if (y > 0) return {x, y, z};
    const f32 length = std::sqrt(x * x + y * y + z * z);
    return {x / length, y / length, z / length};
}

void set_light_vector(view_t& view, f32 x, f32 y, f32 z) { view.light = light_vector(x, y, z); }

void transform_point(const view_t& view, point_t& point) {
    const std::array<f32, 12>& m = view.matrix;
    // The inputs are copied first because the point is overwritten in place and each result needs
    // all three. The projected fields stay as they were until project_point runs.
    const f32 x = point.x, y = point.y, z = point.z;
    point.x = x * m[0] + y * m[3] + z * m[6] + m[9];
    point.y = x * m[1] + y * m[4] + z * m[7] + m[10];
    point.z = x * m[2] + y * m[5] + z * m[8] + m[11];
}

// z must not be zero. With x 1, z 2, proj_x 400, centre 248, no offsets and scale 1, fx is 0.5 *
// 400 + 248 = 448.
void project_point(const view_t& view, point_t& point) {
    point.xz = point.x / point.z;
    point.yz = point.y / point.z;
    point.fx = (point.xz * view.proj_x + view.centre_offset_x + static_cast<f32>(view.centre_x) + view.extra) * view.scale;
    point.fy = (static_cast<f32>(view.centre_y) - (point.yz * view.proj_y + view.centre_offset_y)) * view.scale;
    point.sx = f32_to_s32(point.fx);
    point.sy = f32_to_s32(point.fy);
}

// The near plane has to come first: the side planes project the points they make, which divides by
// z.
const std::array<clip_plane, 5>& clip_planes() {
    static const std::array<clip_plane, 5> planes{{
        {near_outside, near_intersect},
        {top_outside, top_intersect},
        {bottom_outside, bottom_intersect},
        {left_outside, left_intersect},
        {right_outside, right_intersect},
    }};
    return planes;
}

} // namespace kestrel_video
