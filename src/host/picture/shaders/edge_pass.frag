#version 450
// Smoothing the 3D's edges on the GPU: the picture under the pass (P, drawn
// 1:1 into the output) and the 3D's texture (T, alpha 1 where no 3D is, 0
// where it owns a pixel). A pixel with the 3D neither on it nor beside it,
// and the picture's border, are copied; any other gets the CPU's blend: on
// 8-bit colours, by luma, towards the neighbour across the stronger second
// difference, weight round(96 s^2) from the smoothstep of the centre's
// distance to its neighbours' mean against the five lumas' range.

layout(location = 0) in vec4 v_color;
layout(location = 1) in vec2 v_uv;
layout(location = 0) out vec4 o_color;

layout(set = 2, binding = 0) uniform sampler2D u_picture;
layout(set = 2, binding = 1) uniform sampler2D u_3d;

ivec3 colour_at(ivec2 p) {
    return ivec3(round(clamp(texelFetch(u_picture, p, 0).rgb, 0.0, 1.0) * 255.0));
}

int luma(ivec3 c) {
    return 77 * c.r + 150 * c.g + 29 * c.b;
}

bool no_3d(ivec2 p) {
    return texelFetch(u_3d, p, 0).a >= 0.5;
}

void main() {
    ivec2 size = textureSize(u_picture, 0);
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec4 centre = texelFetch(u_picture, p, 0);
    o_color = centre;
    if (p.x <= 0 || p.y <= 0 || p.x >= size.x - 1 || p.y >= size.y - 1) return;
    if (no_3d(p) && no_3d(p + ivec2(0, -1)) && no_3d(p + ivec2(0, 1)) && no_3d(p + ivec2(-1, 0)) &&
        no_3d(p + ivec2(1, 0)))
        return;
    ivec3 cc = colour_at(p);
    ivec3 cu = colour_at(p + ivec2(0, -1));
    ivec3 cd = colour_at(p + ivec2(0, 1));
    ivec3 cl = colour_at(p + ivec2(-1, 0));
    ivec3 cr = colour_at(p + ivec2(1, 0));
    int c = luma(cc), u = luma(cu), d = luma(cd), l = luma(cl), r = luma(cr);
    int range = max(max(max(c, u), max(d, l)), r) - min(min(min(c, u), min(d, l)), r);
    if (range < 8192) return;
    int num = abs(u + d + l + r - 4 * c);
    int k;
    if (5 * num < 3 * range) {
        k = 0;
    } else if (num >= 4 * range) {
        k = 96;
    } else {
        precise float t = float(num) / (4.0 * float(range));
        precise float s = t * t * (3.0 - 2.0 * t);
        precise float x = 96.0 * s * s;
        k = int(roundEven(x));
    }
    if (k == 0) return;
    ivec3 toward;
    if (abs(u + d - 2 * c) >= abs(l + r - 2 * c)) toward = abs(u - c) >= abs(d - c) ? cu : cd;
    else toward = abs(l - c) >= abs(r - c) ? cl : cr;
    ivec3 blended = cc + (((toward - cc) * k + 128) >> 8);
    o_color = vec4(vec3(blended) / 255.0, centre.a);
}
