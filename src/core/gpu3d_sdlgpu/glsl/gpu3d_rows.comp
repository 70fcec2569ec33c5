#version 450
// One thread per row of a polygon whose spans the GPU makes: the floating-point
// fill's row, operation for operation, into the row's two span slots.
#define RO_BUFFERS 3
#define RW_IMAGES 0
#include "gpu3d_common.glsl"

layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;
layout(std430, RO(0)) readonly buffer Polys { uint polys[]; };
layout(std430, RO(1)) readonly buffer JobPoly { uint jobpoly[]; };
layout(std430, RO(2)) readonly buffer JobBase { uint jobbase[]; };
layout(std430, RW(0)) buffer Spans { uint spans[]; };
layout(std140, UNIFORMS) uniform Params {
    uvec4 u;  // total rows, jobs, given spans
    uvec4 v;  // polygons, spans the buffer holds
};

void put_span(uint s, uint p, int y, int x0, int x1) {
    spans[4u * s] = p;
    spans[4u * s + 1u] = uint(y);
    spans[4u * s + 2u] = uint(x0);
    spans[4u * s + 3u] = uint(x1);
}

void main() {
    const uint t = linear_id();
    if (t >= u.x || u.y == 0u) return;
    // The last job starting at or before t.
    uint lo = 0u, hi = u.y - 1u;
    while (lo < hi) {
        const uint mid = (lo + hi + 1u) / 2u;
        if (jobbase[mid] <= t) lo = mid;
        else hi = mid - 1u;
    }
    const uint p = jobpoly[lo];
    const uint r = t - jobbase[lo];
    if (p >= v.x) return;
    const uint base = p * POLY_WORDS;
    float x[4], y[4];
    for (int k = 0; k < 4; ++k) {
        x[k] = uintBitsToFloat(polys[base + P_X + uint(k)]);
        y[k] = uintBitsToFloat(polys[base + P_Y + uint(k)]);
    }
    const int clip_min_x = int(polys[base + P_CLIP_MIN_X]);
    const int clip_max_x = int(polys[base + P_CLIP_MAX_X]);
    const int row = int(polys[base + P_FIRST_ROW]) + int(r);
    const uint s = u.z + polys[base + P_FIRST_SLOT] + 2u * r;
    // Both slots inside the buffer, with no wrap past 32 bits on the way.
    if (s < u.z || s >= v.y || v.y - s < 2u) return;
    put_span(s, p, row, 1, 0);
    put_span(s + 1u, p, row, 1, 0);

    precise float yc = float(row) + 0.5;
    float c[4];
    int n = 0;
    for (int k = 0; k < 4; ++k) {
        const int j = (k + 1) & 3;
        float xa = x[k], ya = y[k], xb = x[j], yb = y[j];
        if (ya > yb || (ya == yb && xa > xb)) {
            xa = x[j];
            ya = y[j];
            xb = x[k];
            yb = y[k];
        }
        if (ya == yb || yc < ya || yc >= yb) continue;
        c[n++] = crossing(yc, xa, ya, xb, yb);
    }
    if (n < 2) return;
    for (int i = 1; i < n; ++i) {
        const float v = c[i];
        int j = i - 1;
        while (j >= 0 && c[j] > v) {
            c[j + 1] = c[j];
            --j;
        }
        c[j + 1] = v;
    }
    for (int k = 0; k + 1 < n; k += 2) {
        precise float left = ceil(c[k] - 0.5);
        precise float right = ceil(c[k + 1] - 0.5);
        const int x0 = max(clip_min_x, to_int(left));
        const int x1 = min(clip_max_x, int(uint(to_int(right)) - 1u));
        put_span(s + uint(k / 2), p, row, x0, x1);
    }
}
