#version 450
// Eight threads a span: the painter's order as an atomic maximum of polygon
// index + 1 into each pixel's owner and, for polygons that can be one, depth.
#define RO_BUFFERS 2
#define RW_IMAGES 0
#include "gpu3d_common.glsl"

layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;
layout(std430, RO(0)) readonly buffer Polys { uint polys[]; };
layout(std430, RO(1)) readonly buffer Spans { uint spans[]; };
layout(std430, RW(0)) buffer Owner { uint owner[]; };
layout(std430, RW(1)) buffer Depth { uint depth[]; };
layout(std140, UNIFORMS) uniform Params { uvec4 u; };  // spans, W, H, polygons

void main() {
    const uint t = linear_id();
    const uint span = t >> 3u, lane = t & 7u;
    if (span >= u.x) return;
    const uint p = spans[4u * span];
    const int y = int(spans[4u * span + 1u]);
    const int x0 = int(spans[4u * span + 2u]);
    const int x1 = int(spans[4u * span + 3u]);
    if (!span_inside(p, y, x0, x1, u.y, u.z, u.w)) return;
    const uint flags = polys[p * POLY_WORDS + P_FLAGS];
    if ((flags & F_SHADOW) != 0u) return;
    const uint v = p + 1u;
    const uint row = uint(y) * u.y;
    const uint last = uint(x1 - x0);
    if ((flags & F_CHECKER) != 0u) {
        for (uint k = uint((x0 ^ y) & 1) + 2u * lane; k <= last; k += 16u) atomicMax(owner[row + uint(x0) + k], v);
        return;
    }
    const bool deep = (flags & F_OWNER_ONLY) == 0u;
    for (uint k = lane; k <= last; k += 8u) {
        const uint i = row + uint(x0) + k;
        atomicMax(owner[i], v);
        if (deep) atomicMax(depth[i], v);
    }
}
