#version 450
// The texture of a picture: nothing drawn is (0, 0, 0, 1), a pixel drawn its
// colour with alpha 0, a shadow over nothing its half colour over 127 with
// alpha 128 / 255 (the compositor shades what lies below with it).
#define RO_BUFFERS 3
#define RW_IMAGES 1
#include "gpu3d_common.glsl"

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
layout(std430, RO(0)) readonly buffer Polys { uint polys[]; };
layout(std430, RO(1)) readonly buffer Owner { uint owner[]; };
layout(std430, RO(2)) readonly buffer Shade { uint shade[]; };
layout(RW_IMAGE(0), rgba8) uniform writeonly image2D target;
layout(std140, UNIFORMS) uniform Params {
    uvec4 u;  // W, H, y0, y1
    uvec4 v;  // polygons
};

vec3 channels(uint c) { return vec3(float((c >> 16) & 0xFFu), float((c >> 8) & 0xFFu), float(c & 0xFFu)); }

void main() {
    const uint x = gl_GlobalInvocationID.x, y = gl_GlobalInvocationID.y;
    if (x >= u.x || y >= u.y) return;
    vec4 c = vec4(0.0, 0.0, 0.0, 1.0);
    if (int(y) >= int(u.z) && int(y) <= int(u.w)) {
        const uint i = y * u.x + x;
        // An index of no polygon counts as none.
        const uint o = owner_of(owner[i], v.x), s = shade_of(shade[i], v.x);
        if (s == NO_SHADE) {
            if (o != 0u) c = vec4(channels(polys[(o - 1u) * POLY_WORDS + P_COLOUR]) * (1.0 / 255.0), 0.0);
        } else {
            const uint h = half_colour(polys[s * POLY_WORDS + P_COLOUR]);
            if (o != 0u) {
                const uint mixed = half_colour(polys[(o - 1u) * POLY_WORDS + P_COLOUR]) + h;
                c = vec4(channels(mixed) * (1.0 / 255.0), 0.0);
            } else {
                c = vec4(min(channels(h) * (1.0 / 255.0) * (255.0 / 127.0), vec3(1.0)), 128.0 / 255.0);
            }
        }
    }
    imageStore(target, ivec2(int(x), int(y)), c);
}
