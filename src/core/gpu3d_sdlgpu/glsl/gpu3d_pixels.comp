#version 450
// The CPU picture's pixels of the drawn rows, four to a thread: a colour each
// and a kind byte each (0 nothing, 1 copy, 2 a shadow over what lies below).
#define RO_BUFFERS 3
#define RW_IMAGES 0
#include "gpu3d_common.glsl"

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
layout(std430, RO(0)) readonly buffer Polys { uint polys[]; };
layout(std430, RO(1)) readonly buffer Owner { uint owner[]; };
layout(std430, RO(2)) readonly buffer Shade { uint shade[]; };
layout(std430, RW(0)) buffer Res { uint res[]; };
layout(std430, RW(1)) buffer Kind { uint kind[]; };
layout(std140, UNIFORMS) uniform Params { uvec4 u; };  // W, y0, rows, polygons

void main() {
    const uint w = u.x;
    const uint groups = (w + 3u) / 4u;
    const uint gx = gl_GlobalInvocationID.x, gy = gl_GlobalInvocationID.y;
    if (gx >= groups || gy >= u.z) return;
    uint kinds = 0u;
    for (uint k = 0u; k < 4u; ++k) {
        const uint x = 4u * gx + k;
        if (x >= w) break;
        const uint i = (u.y + gy) * w + x;
        // An index of no polygon counts as none.
        const uint o = owner_of(owner[i], u.w), s = shade_of(shade[i], u.w);
        if (o == 0u && s == NO_SHADE) continue;
        uint value, what = 1u;
        if (s == NO_SHADE) {
            value = polys[(o - 1u) * POLY_WORDS + P_COLOUR];
        } else {
            const uint h = half_colour(polys[s * POLY_WORDS + P_COLOUR]);
            if (o != 0u) {
                value = (half_colour(polys[(o - 1u) * POLY_WORDS + P_COLOUR]) + h) | 0x01000000u;
            } else {
                value = h;
                what = 2u;
            }
        }
        res[gy * w + x] = value;
        kinds |= what << (8u * k);
    }
    kind[gy * groups + gx] = kinds;
}
