#pragma once
// The 3D state the display lists drive (view_t), projected points (point_t)
// and four-cornered polygons (quad_t), with the viewport, projection, light
// and the five clip planes.

#include <array>
#include <cstddef>

#include "core/common/types.h"

namespace kestrel_video {

/// One entry of the lighting table (display-list command 6).
struct light_entry {
    f32 ambient = 0;
    f32 diffuse = 0;
    f32 specular = 0;
    s32 power = 0;
};

struct view_t {
    s32 centre_x = 0, centre_y = 0;   ///< 1x pixels; y already flipped (422 - the game's)
    s32 clip_min_x = 0, clip_min_y = 0, clip_max_x = 0, clip_max_y = 0;  ///< at the render scale, inclusive
    f32 left = 0, right = 0, top = 0, bottom = 0;  ///< viewport edges in 1x pixels
    f32 scale = 1.0f;
    f32 extra = 0;                    ///< wide-screen columns per side at 1x
    f32 proj_x = 0, proj_y = 0;
    f32 centre_offset_x = 0, centre_offset_y = 0;
    f32 slope_top = 0, slope_bottom = 0, slope_left = 0, slope_right = 0;
    std::array<f32, 12> matrix{};     ///< rows: images of x, y, z; then the translation
    std::array<f32, 3> light{};
    std::array<light_entry, 256> lighting{};
    bool lighting_on = false;
};

struct point_t {
    f32 x = 0, y = 0, z = 0;  ///< view space
    f32 xz = 0, yz = 0;       ///< x / z, y / z
    s32 sx = 0, sy = 0;       ///< screen position at the render scale
    f32 fx = 0, fy = 0;       ///< the same before truncation
};
static_assert(sizeof(point_t) == 36);

struct quad_t {
    std::array<point_t*, 4> p{};  ///< outline 0, 1, 2, 3; a triangle repeats its last point
    f32 z = 0;                    ///< depth for the sort
    u32 colour = 0;               ///< 0x00RRGGBB, bit 24 shadow, bit 31 complemented
    u32 id = 0;                   ///< model record of the object that made it; 0 for strips
    u32 unused = 0;
};
static_assert(sizeof(quad_t) == 48);

/// A clip plane: which side is outside, and where pq crosses it (out gets projected).
struct clip_plane {
    bool (*outside)(const view_t& view, const point_t& p);
    void (*intersect)(const view_t& view, point_t& out, const point_t& p, const point_t& q);
};

// view.cpp

/// The viewport (display-list command 3; also redone after a scale or width change).
void set_viewport(view_t& view, f32 cx, f32 cy, f32 left, f32 right, f32 top, f32 bottom);
/// The four side planes; own_rasteriser reaches the right and bottom one pixel further.
void update_clip_slopes(view_t& view, bool own_rasteriser);
/// A list's light vector: as given when y > 0, else normalised.
std::array<f32, 3> light_vector(f32 x, f32 y, f32 z);
/// Stored as given when y > 0, else normalised.
void set_light_vector(view_t& view, f32 x, f32 y, f32 z);
/// View-space position of a model vertex (x, y, z of the point).
void transform_point(const view_t& view, point_t& point);
/// xz, yz, fx, fy, sx, sy from x, y, z.
void project_point(const view_t& view, point_t& point);
/// Truncation toward zero; outside the s32 range (and NaN) gives 0x80000000, as the x86 does.
s32 f32_to_s32(f32 v);
/// The five planes in clipping order: near, top, bottom, left, right.
const std::array<clip_plane, 5>& clip_planes();

} // namespace kestrel_video
