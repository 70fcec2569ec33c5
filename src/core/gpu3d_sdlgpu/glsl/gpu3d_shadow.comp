#version 450
// Eight threads a span of a translucent shadow: the first shadow after the
// pixel's owner wins (an atomic minimum of the polygon index); a fighter's
// shadow passes over a fighter drawn in its own batch.
#define RO_BUFFERS 4
#define RW_IMAGES 0
#include "gpu3d_common.glsl"

layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;
layout(std430, RO(0)) readonly buffer Polys { uint polys[]; };
layout(std430, RO(1)) readonly buffer Spans { uint spans[]; };
layout(std430, RO(2)) readonly buffer Owner { uint owner[]; };
layout(std430, RO(3)) readonly buffer Depth { uint depth[]; };
layout(std430, RW(0)) buffer Shade { uint shade[]; };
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
    if ((flags & F_SHADOW) == 0u) return;
    const uint batch = polys[p * POLY_WORDS + P_BATCH];
    const uint row = uint(y) * u.y;
    const uint last = uint(x1 - x0);
    for (uint k = lane; k <= last; k += 8u) {
        const uint i = row + uint(x0) + k;
        if (owner[i] > p) continue;  // the owner comes after the shadow
        if ((flags & F_FIGHTER_SHADOW) != 0u) {
            const uint d = depth[i];
            if (d != 0u && d <= u.w) {
                const uint q = (d - 1u) * POLY_WORDS;
                if (polys[q + P_BATCH] == batch && (polys[q + P_FLAGS] & F_NOT_FIGHTER) == 0u) continue;
            }
        }
        atomicMin(shade[i], p);
    }
}
