// Scalar calls: arithmetic, the accumulator, sines, angles, distances, the
// random block and the calls that only take or give fixed words. Single
// precision one operation at a time, sums left to right.

#include <cmath>

#include "core/cxu/cxu_ops_private.h"

namespace cxu_ops {

namespace {

f32 square(f32 v) { return v * v; }

} // namespace

void add(cxu_sim& sim, tables_t) {
    const f32 a = farg(sim), b = farg(sim);
    push_float(sim, a + b);
}

void subtract(cxu_sim& sim, tables_t) {
    // Declarators are evaluated left to right, so a is the earlier word; two pops inside one
    // expression would have no fixed order.
    const f32 a = farg(sim), b = farg(sim);
    push_float(sim, a - b);
}

void multiply(cxu_sim& sim, tables_t) {
    const f32 a = farg(sim), b = farg(sim);
    push_float(sim, a * b);
}

void divide(cxu_sim& sim, tables_t) {
    const f32 a = farg(sim), b = farg(sim);
    // A divisor of either sign of zero gives +0 whatever a is, even NaN, instead of an infinity.
    if (b == 0.0f) {
        push_raw(sim, 0);
        return;
    }
    // Reciprocal first, then the product: can differ from a / b in the last bit.
    const f32 r = 1.0f / b;
    push_float(sim, a * r);
}

void angle_of(cxu_sim& sim, tables_t) {
    const f32 x = farg(sim), y = farg(sim);
    push_raw(sim, vector_angle(x, y));
}

void angle_between(cxu_sim& sim, tables_t) {
    const f32 a0 = farg(sim), a1 = farg(sim), a2 = farg(sim), a3 = farg(sim);
    // The direction runs from the second point to the first: (0, 5) and (0, 2) differ by (0, 3),
    // which gives 0x4000.
    push_raw(sim, vector_angle(a0 - a2, a1 - a3));
}

void sine(cxu_sim& sim, tables_t) { push_float(sim, angle_sin_cos(arg(sim)).s); }

void cosine(cxu_sim& sim, tables_t) { push_float(sim, angle_sin_cos(arg(sim)).c); }

// The exact quadrant values make r·1 = r and r·(-1) = -r; the zero is a
// multiplied zero, so an infinite r gives NaN.
void times_sine(cxu_sim& sim, tables_t) {
    // The angle is the first argument, so it is popped in its own statement before the factor.
    const sin_cos sc = angle_sin_cos(arg(sim));
    push_float(sim, farg(sim) * sc.s);
}

void times_cosine(cxu_sim& sim, tables_t) {
    const sin_cos sc = angle_sin_cos(arg(sim));
    push_float(sim, farg(sim) * sc.c);
}

void polar_offset(cxu_sim& sim, tables_t) {
    const sin_cos sc = angle_sin_cos(arg(sim));
    const f32 r = farg(sim), x = farg(sim), y = farg(sim);
    // With angle 0x4000, r = 2, x = 10 and y = 20, the results are 2, 0, 12 and 20.
    const f32 ys = sc.s * r, yc = sc.c * r;
    push_float(sim, ys);
    push_float(sim, yc);
    push_float(sim, ys + x);
    push_float(sim, yc + y);
}

void square_root(cxu_sim& sim, tables_t) { push_float(sim, std::sqrt(farg(sim))); }

void distance_3d(cxu_sim& sim, tables_t) {
    f32 a[6];
    for (f32& v : a) v = farg(sim);
    push_float(sim, std::sqrt((square(a[0] - a[3]) + square(a[1] - a[4])) + square(a[2] - a[5])));
}

void distance_2d(cxu_sim& sim, tables_t) {
    f32 a[4];
    for (f32& v : a) v = farg(sim);
    push_float(sim, std::sqrt(square(a[2] - a[0]) + square(a[3] - a[1])));
}

void set_sphere(cxu_sim& sim, tables_t) {
    for (f32& v : sim.sphere) v = farg(sim);
}

void sphere_distance(cxu_sim& sim, tables_t) {
    const f32 x = farg(sim), y = farg(sim), z = farg(sim);
    const auto& s = sim.sphere;
    const f32 d = std::sqrt((square(x - s[0]) + square(y - s[1])) + square(z - s[2]));
    // Negative inside the sphere: a point 3 from the centre of a sphere of radius 5 gives -2.
    push_float(sim, d - s[3]);
}

void set_circle(cxu_sim& sim, tables_t) {
    for (u32& w : sim.circle) w = arg(sim);
}

void circle_distance(cxu_sim& sim, tables_t) {
    const f32 x = farg(sim), z = farg(sim);
    // set_circle keeps the words as bits, so they are turned into floats at each use.
    const f32 cx = std::bit_cast<f32>(sim.circle[0]);
    const f32 cz = std::bit_cast<f32>(sim.circle[1]);
    const f32 radius = std::bit_cast<f32>(sim.circle[2]);
    push_float(sim, std::sqrt(square(x - cx) + square(z - cz)) - radius);
}

// Least distance between two points moving in step, P0 to P1 and Q0 to Q1. w0 and w1 are the
// separations at the start and end, d is the relative motion, and u is the fraction of the move
// where the separation is shortest. With P going from (0,0,0) to (10,0,0) and Q resting at
// (4,3,0), w0 = (-4,-3,0), d = (10,0,0) and u = 40 / 100 = 0.4, so the separation is (0,-3,0) and
// the result 3.
void closest_approach(cxu_sim& sim, tables_t) {
    // Arguments by coordinate: x of P0, P1, Q0, Q1, then their y, then their z.
    f32 a[12];
    for (f32& v : a) v = farg(sim);
    f32 w0[3], w1[3], d[3];
    for (int k = 0; k < 3; ++k) {
        const f32* c = a + 4 * k;
        w0[k] = c[0] - c[2];
        w1[k] = c[1] - c[3];
        d[k] = (c[1] - c[0]) - (c[3] - c[2]);
    }
    const f32 f = (square(d[0]) + square(d[1])) + square(d[2]);
    f32 u = 0.0f;
    // With almost no relative motion u stays 0, which avoids dividing by a tiny f and gives the
    // starting distance. The negated test lets a NaN f through, so the result becomes NaN.
    if (!(f < 0.001f)) {
        u = -(((d[0] * w0[0]) + (d[1] * w0[1])) + (d[2] * w0[2])) / f;
        // Clamping keeps the answer within the move; otherwise a closest point before the start or
        // after the end would count. A NaN passes both tests unchanged.
        if (u < 0.0f)
            u = 0.0f;
        else if (u > 1.0f)
            u = 1.0f;
    }
    const f32 keep = 1.0f - u;
    f32 p[3];
    for (int k = 0; k < 3; ++k) p[k] = w1[k] * u + w0[k] * keep;
    push_float(sim, std::sqrt((square(p[0]) + square(p[1])) + square(p[2])));
}

void acc_set(cxu_sim& sim, tables_t) { sim.accumulator = farg(sim); }

void acc_read(cxu_sim& sim, tables_t) { push_float(sim, sim.accumulator); }

void acc_add(cxu_sim& sim, tables_t) { sim.accumulator = farg(sim) + sim.accumulator; }

void acc_subtract(cxu_sim& sim, tables_t) { sim.accumulator = sim.accumulator - farg(sim); }

void acc_multiply(cxu_sim& sim, tables_t) { sim.accumulator = farg(sim) * sim.accumulator; }

// Divides directly, without the reciprocal or the zero check of divide: 1 / 0 leaves infinity in
// the accumulator.
void acc_divide(cxu_sim& sim, tables_t) { sim.accumulator = sim.accumulator / farg(sim); }

void six_zeros(cxu_sim& sim, tables_t) {
    // Ignored arguments must still leave the queue, or dispatch would decode them as the next
    // call.
    drop_args(sim, 3);
    for (int i = 0; i < 6; ++i) push_raw(sim, 0);
}

void four_zeros(cxu_sim& sim, tables_t) {
    drop_args(sim, 6);
    for (int i = 0; i < 4; ++i) push_raw(sim, 0);
}

void minus_one(cxu_sim& sim, tables_t) {
    drop_args(sim, 3);
    push_raw(sim, 0xBF800000);
}

void keep_words(cxu_sim& sim, tables_t) {
    for (u32& w : sim.kept) w = arg(sim);
}

void nothing(cxu_sim&, tables_t) {}

void drop_four(cxu_sim& sim, tables_t) { drop_args(sim, 4); }

void drop_one(cxu_sim& sim, tables_t) { drop_args(sim, 1); }

void set_block_length(cxu_sim& sim, tables_t) {
    drop_args(sim, 3);
    sim.block_length = arg(sim);
}

void skip_block(cxu_sim& sim, tables_t) {
    drop_args(sim, 1);
    sim.skip_count = 0;
    // This only arms the skip; dispatch discards the words when it next starts. A block length of
    // 0 leaves the target at 0, so nothing is skipped.
    sim.skip_target = sim.block_length;
}

void random_block(cxu_sim& sim, tables_t) {
    for (u32 i = 0; i < sim.block_length; ++i) {
        // The unsigned product wraps modulo 2^32, and the new state carries over to the next value
        // and the next call.
        sim.random = sim.random * 1103515245u + 12345u;
        const u32 v = (sim.random >> 16) & 0x7FFF;
        // Gives 0.00 to 9.99 in steps of 0.01: a state of 1 becomes 1103527590, v is 16838, and
        // the result is 8.38.
        push_float(sim, static_cast<f32>((v % 1000) / 100.0));
    }
}

} // namespace cxu_ops
