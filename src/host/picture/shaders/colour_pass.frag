#version 450
// The colour pass: the sampled picture to linear light (a power law, or the
// sRGB curve when the exponent is 0), through the profile's matrix scaled by
// the brightness, and back to sRGB for the screen.

layout(location = 0) in vec4 v_color;
layout(location = 1) in vec2 v_uv;
layout(location = 0) out vec4 o_color;

layout(set = 2, binding = 0) uniform sampler2D u_texture;
layout(set = 3, binding = 0) uniform colour_block {
    vec4 row1;  // M11 k, M12 k, M13 k, exponent
    vec4 row2;
    vec4 row3;
} u;

vec3 decode_srgb(vec3 c) {
    vec3 low = c / 12.92;
    vec3 high = pow((c + 0.055) / 1.055, vec3(2.4));
    return mix(high, low, lessThanEqual(c, vec3(0.04045)));
}

vec3 encode_srgb(vec3 x) {
    vec3 low = 12.92 * x;
    vec3 high = 1.055 * pow(x, vec3(1.0 / 2.4)) - 0.055;
    return mix(high, low, lessThanEqual(x, vec3(0.0031308)));
}

void main() {
    vec4 sampled = texture(u_texture, v_uv);
    vec3 c = clamp(sampled.rgb, 0.0, 1.0);
    float g = u.row1.w;
    vec3 linear = g > 0.0 ? pow(c, vec3(g)) : decode_srgb(c);
    vec3 shown = clamp(vec3(dot(u.row1.xyz, linear), dot(u.row2.xyz, linear), dot(u.row3.xyz, linear)), 0.0, 1.0);
    o_color = vec4(encode_srgb(shown), sampled.a) * v_color;
}
