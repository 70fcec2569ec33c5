/*
 * Hands out points and quads by advancing a cursor through fixed arrays, so emptying a pool is an
 * index reset and earlier pointers keep their place until init makes new arrays.
 */
#include "core/video/scene_3d.h"

namespace kestrel_video {

void scene_3d::init() {
    view = view_t{};
    polygon_ram = zeroed_array<u32>(polygon_ram_words);
    object_table = zeroed_array<u16>(object_table_words);
    points = zeroed_array<point_t>(point_pool_size);
    quads = zeroed_array<quad_t>(quad_pool_size);
    sorted = zeroed_array<quad_t*>(quad_pool_size);
    empty_pools();
}

point_t* scene_3d::take_point() {
    if (point_cursor >= points.size()) return nullptr;
    return &points[point_cursor++];
}

quad_t* scene_3d::take_quad() {
    if (quad_end >= quads.size()) return nullptr;
    return &quads[quad_end++];
}

void scene_3d::empty_pools() {
    // Old contents stay, so a taken entry may hold earlier values.
    point_cursor = 0;
    quad_end = 0;
}

} // namespace kestrel_video
