// Shared by the 3D's compute programs: the word layout of the polygon and span
// records, resource bindings for SPIR-V and for the Metal source, the thread
// numbering, and arithmetic that gives the CPU rasteriser's bits.
//
// Exactness: every float operation that decides a pixel is `precise` (no
// contraction into fused multiply-adds, no reordering); the division is done in
// integer arithmetic on the operands' bits, correctly rounded to nearest even
// with subnormals, infinities and NaNs as the x86 gives them, because a GPU's
// own division may be off by ulps (Vulkan allows 2.5) or use a reciprocal.
//
// A program defines RO_BUFFERS (its read-only storage buffers) and RW_IMAGES
// (its read-write storage textures) before including this file.

#extension GL_GOOGLE_include_directive : require

// Bindings. SPIR-V: read-only resources in set 0, read-write in set 1 (images
// first), uniforms in set 2. Metal (QK_MSL, bindings used as indices): buffer 0
// the uniforms, then the read-only buffers, then the read-write ones; texture 0
// the storage image.
#ifdef QK_MSL
#define RO(n) set = 0, binding = (1 + (n))
#define RW(n) set = 0, binding = (1 + RO_BUFFERS + (n))
#define RW_IMAGE(n) set = 1, binding = (n)
#define UNIFORMS set = 0, binding = 0
#else
#define RO(n) set = 0, binding = (n)
#define RW(n) set = 1, binding = (RW_IMAGES + (n))
#define RW_IMAGE(n) set = 1, binding = (n)
#define UNIFORMS set = 2, binding = 0
#endif

// gpu3d_poly: 18 words.
const uint POLY_WORDS = 18u;
const uint P_X = 0u;
const uint P_Y = 4u;
const uint P_CLIP_MIN_X = 8u;
const uint P_CLIP_MAX_X = 9u;
const uint P_FIRST_ROW = 12u;
const uint P_FIRST_SLOT = 14u;
const uint P_COLOUR = 15u;
const uint P_FLAGS = 16u;
const uint P_BATCH = 17u;

// Flags.
const uint F_SHADOW = 0x01u;
const uint F_CHECKER = 0x02u;
const uint F_FIGHTER_SHADOW = 0x04u;
const uint F_NOT_FIGHTER = 0x08u;
const uint F_OWNER_ONLY = 0x20u;

const uint NO_SHADE = 0xFFFFFFFFu;

/// Linear programs: groups dispatched as (min(g, 65535), ceil(g / 65535), 1) of 64.
uint linear_id() { return gl_GlobalInvocationID.x + gl_GlobalInvocationID.y * 4194240u; }

uint half_colour(uint c) { return (c >> 1) & 0x7F7F7Fu; }

/// A span of polygon p in row y from x0 to x1 that lies in a w x h picture of
/// n polygons. Anything else draws nothing: a negative x or y would wrap into
/// a neighbouring row, and a polygon past the list would be read from beyond it.
bool span_inside(uint p, int y, int x0, int x1, uint w, uint h, uint n) {
    return p < n && y >= 0 && uint(y) < h && x0 >= 0 && x0 <= x1 && uint(x1) < w;
}

/// An owner (polygon index + 1, 0 none) of a list of n polygons; 0 for one past the list.
uint owner_of(uint o, uint n) { return o <= n ? o : 0u; }
/// A shade (polygon index, NO_SHADE none) of a list of n polygons; NO_SHADE for one past the list.
uint shade_of(uint s, uint n) { return s < n ? s : NO_SHADE; }

/// a / b on the bits of two binary32 values, as the x86's divss gives it.
uint fdiv_bits(uint a, uint b) {
    const uint sign = (a ^ b) & 0x80000000u;
    uint ea = (a >> 23) & 0xFFu, eb = (b >> 23) & 0xFFu;
    uint ma = a & 0x7FFFFFu, mb = b & 0x7FFFFFu;
    // A NaN operand comes back quieted, the first one first.
    if (ea == 255u && ma != 0u) return a | 0x400000u;
    if (eb == 255u && mb != 0u) return b | 0x400000u;
    const bool a_zero = ea == 0u && ma == 0u, b_zero = eb == 0u && mb == 0u;
    if (ea == 255u) return eb == 255u ? 0xFFC00000u : (sign | 0x7F800000u);  // inf / inf: the default NaN
    if (eb == 255u) return sign;
    if (b_zero) return a_zero ? 0xFFC00000u : (sign | 0x7F800000u);
    if (a_zero) return sign;
    // Significands of 24 bits; subnormals normalised with a smaller exponent.
    int xa = int(ea), xb = int(eb);
    if (ea == 0u) {
        const int shift = 23 - findMSB(ma);
        ma <<= uint(shift);
        xa = 1 - shift;
    } else {
        ma |= 0x800000u;
    }
    if (eb == 0u) {
        const int shift = 23 - findMSB(mb);
        mb <<= uint(shift);
        xb = 1 - shift;
    } else {
        mb |= 0x800000u;
    }
    int e = xa - xb + 127;
    if (ma < mb) {
        ma <<= 1u;
        e -= 1;
    }
    // Long division: 24 significand bits and one rounding bit; the rest sticks.
    uint r = ma, q = 0u;
    for (int i = 0; i < 25; ++i) {
        q <<= 1u;
        if (r >= mb) {
            r -= mb;
            q |= 1u;
        }
        r <<= 1u;
    }
    bool sticky = r != 0u;
    if (e >= 1) {
        uint m = q >> 1u;
        if ((q & 1u) != 0u && (sticky || (m & 1u) != 0u)) m += 1u;
        if (m == 0x1000000u) {
            m >>= 1u;
            e += 1;
        }
        if (e >= 255) return sign | 0x7F800000u;
        return sign | (uint(e) << 23) | (m & 0x7FFFFFu);
    }
    // Subnormal: q counts units of 2^(e - 2) of the smallest subnormal step.
    const int t = 2 - e;
    uint k = 0u, round_bit = 0u;
    if (t <= 25) {
        k = q >> uint(t);
        round_bit = (q >> uint(t - 1)) & 1u;
        sticky = sticky || (q & ((1u << uint(t - 1)) - 1u)) != 0u;
    } else {
        sticky = sticky || q != 0u;
    }
    if (round_bit != 0u && (sticky || (k & 1u) != 0u)) k += 1u;
    return sign | k;  // 0x800000 is the smallest normal, as it should be
}

float fdiv(float a, float b) { return uintBitsToFloat(fdiv_bits(floatBitsToUint(a), floatBitsToUint(b))); }

/// Truncation; 0x80000000 for magnitudes of 2^31 and more, and for NaN.
int to_int(float v) {
    if (!(v > -2147483648.0 && v < 2147483648.0)) return int(0x80000000u);
    return int(v);
}

/// Where the centre line yc of a row crosses the edge from (xa, ya) to (xb, yb), ya < yb.
float crossing(float yc, float xa, float ya, float xb, float yb) {
    precise float up = yc - ya;
    precise float run = xb - xa;
    precise float rise = yb - ya;
    precise float product = up * run;
    float share = fdiv(product, rise);
    precise float c = xa + share;
    return c;
}
