#version 450
// Clears the drawn rows' owner, depth and shade: words off .. off + n - 1.
#define RO_BUFFERS 0
#define RW_IMAGES 0
#include "gpu3d_common.glsl"

layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;
layout(std430, RW(0)) buffer Owner { uint owner[]; };
layout(std430, RW(1)) buffer Depth { uint depth[]; };
layout(std430, RW(2)) buffer Shade { uint shade[]; };
layout(std140, UNIFORMS) uniform Params { uvec4 u; };  // off, n, W x H

void main() {
    const uint t = linear_id();
    if (t >= u.y) return;
    const uint i = u.x + t;
    if (i >= u.z) return;
    owner[i] = 0u;
    depth[i] = 0u;
    shade[i] = NO_SHADE;
}
