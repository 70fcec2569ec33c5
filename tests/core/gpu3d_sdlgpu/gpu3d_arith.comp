#version 450
// The renderer's arithmetic, one case a thread, for the tests to hold against
// the CPU: 0 the division, 1 the crossing formula, 2 an addition, 3 a product.
#define RO_BUFFERS 1
#define RW_IMAGES 0
#include "gpu3d_common.glsl"

layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;
layout(std430, RO(0)) readonly buffer Cases { uint words[]; };  // five words a case
layout(std430, RW(0)) buffer Results { uint results[]; };
layout(std140, UNIFORMS) uniform Params { uvec4 u; };  // cases, operation

void main() {
    const uint i = gl_GlobalInvocationID.x;
    if (i >= u.x) return;
    const uint b = 5u * i;
    float v[5];
    for (uint k = 0u; k < 5u; ++k) v[k] = uintBitsToFloat(words[b + k]);
    uint r;
    if (u.y == 0u) {
        r = fdiv_bits(words[b], words[b + 1u]);
    } else if (u.y == 1u) {
        r = floatBitsToUint(crossing(v[0], v[1], v[2], v[3], v[4]));
    } else if (u.y == 2u) {
        precise float s = v[0] + v[1];
        r = floatBitsToUint(s);
    } else {
        precise float p = v[0] * v[1];
        r = floatBitsToUint(p);
    }
    results[i] = r;
}
