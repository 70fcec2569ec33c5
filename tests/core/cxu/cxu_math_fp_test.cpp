// Scalar calls with exact expected bit patterns; built at -O0 as well.

#include <gtest/gtest.h>

#include <limits>

#include "cxu_rig.h"

namespace {

constexpr f32 inf = std::numeric_limits<f32>::infinity();
constexpr f32 nan_value = std::numeric_limits<f32>::quiet_NaN();
// Results are compared as bits, and a NaN leaves the unit in this one pattern whatever its payload
// was on the way in.
constexpr u32 nan_word = 0xFFC00000;

// One call on a fresh unit. Arguments and results are raw words, since some calls take integers
// and signed zeros must be told apart.
struct scalar_case {
    const char* what;
    u32 call_word;
    std::vector<u32> args;
    std::vector<u32> expect;
};

// Writes the words directly instead of going through floats, so that a NaN payload reaches the
// unit unchanged.
std::vector<u32> run_one(const scalar_case& c) {
    cxu_rig rig;
    rig.write(c.call_word);
    for (u32 a : c.args) rig.write(a);
    return rig.results();
}

u32 op(u32 n) { return cxu_call_word(n); }

TEST(CxuMath, ScalarCalls) {
    // Division multiplies by a rounded reciprocal: 5 x (1/3) ends in ...56, where 5 / 3 rounded
    // once would end in ...55. A zero divisor gives 0, not infinity. The integral distance is that
    // of (1, 2, 3) and (4, 6, 3): the root of 9 + 16 + 0, which is 5.
    const scalar_case cases[] = {
        {"low 23 bits of the call word ignored", 0x00123456, {fbits(1.5f), fbits(2.25f)}, {0x40700000}},
        {"subtract", op(1), {fbits(1.5f), fbits(2.25f)}, {0xBF400000}},
        {"multiply", op(2), {fbits(1.5f), fbits(2.25f)}, {0x40580000}},
        {"0.1 + 0.2 in single", op(0), {fbits(0.1f), fbits(0.2f)}, {0x3E99999A}},
        {"inf * 0 is NaN", op(2), {fbits(inf), 0}, {nan_word}},
        {"inf - inf is NaN", op(1), {fbits(inf), fbits(inf)}, {nan_word}},
        {"a NaN argument gives the one NaN pattern", op(0), {0x7FC12345, fbits(1.0f)}, {nan_word}},
        {"divide by the reciprocal: 5 x (1/3)", op(3), {fbits(5.0f), fbits(3.0f)}, {0x3FD55556}},
        {"divide by +0 gives 0", op(3), {fbits(1.0f), 0x00000000}, {0}},
        {"divide by -0 gives 0", op(3), {fbits(1.0f), 0x80000000}, {0}},
        {"divide by NaN gives NaN", op(3), {fbits(1.0f), fbits(nan_value)}, {nan_word}},
        {"square root of 2", op(45), {fbits(2.0f)}, {0x3FB504F3}},
        {"square root of -4 is NaN", op(45), {fbits(-4.0f)}, {nan_word}},
        {"square root of -0 is -0", op(45), {0x80000000}, {0x80000000}},
        {"distance 3d, integral", op(31), {fbits(1), fbits(2), fbits(3), fbits(4), fbits(6), fbits(3)}, {0x40A00000}},
        {"distance 3d", op(31), {fbits(0.1f), fbits(-2.5f), fbits(3.3f), fbits(1.7f), fbits(0.25f), fbits(-4.0f)}, {0x40FED282}},
        {"distance 2d", op(67), {fbits(0.1f), fbits(-2.5f), fbits(3.3f), fbits(1.7f)}, {0x40A8F700}},
        {"fixed: six zeros", op(42), {1, 2, 3}, {0, 0, 0, 0, 0, 0}},
        {"fixed: four zeros", op(43), {1, 2, 3, 4, 5, 6}, {0, 0, 0, 0}},
        {"fixed: -1", op(50), {1, 2, 3}, {0xBF800000}},
    };
    // Comparing whole vectors also catches a call that answers with too many or too few words.
    for (const auto& c : cases) EXPECT_EQ(run_one(c), c.expect) << c.what;
}

TEST(CxuMath, SinesAndCosines) {
    // A full turn is 0x10000, so a quarter is 0x4000 and -0x1234 is 0xEDCC. The quarter points
    // must be exact, which a plain sine of a rounded pi would miss. Op 71 answers r sin, r cos and
    // then both added to the last two arguments: angle 0 with r = 2 turns (10, 20) into (10, 22).
    const scalar_case cases[] = {
        {"sin 0", op(27), {0x0000}, {0}},
        {"sin quarter", op(27), {0x4000}, {fbits(1.0f)}},
        {"sin half is exactly 0", op(27), {0x8000}, {0}},
        {"sin three quarters", op(27), {0xC000}, {fbits(-1.0f)}},
        {"only the low 16 bits count", op(27), {0x00014000}, {fbits(1.0f)}},
        {"cos 0", op(28), {0x0000}, {fbits(1.0f)}},
        {"cos quarter", op(28), {0x4000}, {0}},
        {"cos half", op(28), {0x8000}, {fbits(-1.0f)}},
        {"cos of 0x0001C000 is exactly 0", op(28), {0x0001C000}, {0}},
        {"sin eighth", op(27), {0x2000}, {0x3F3504F3}},
        {"cos eighth", op(28), {0x2000}, {0x3F3504F3}},
        {"sin 0x1234", op(27), {0x1234}, {0x3EDD3684}},
        {"cos 0x1234", op(28), {0x1234}, {0x3F66DF6A}},
        {"sin -0x1234", op(27), {0xEDCC}, {0xBEDD3684}},
        {"sin of the smallest step", op(27), {0x0001}, {0x38C90FDB}},
        {"cos 0x7FFF", op(28), {0x7FFF}, {0xBF800000}},
        {"3 sin 0x1234", op(29), {0x1234, fbits(3.0f)}, {0x3FA5E8E3}},
        {"3 cos 0x1234", op(30), {0x1234, fbits(3.0f)}, {0x402D2790}},
        {"r sin quarter is r", op(29), {0x4000, fbits(2.5f)}, {fbits(2.5f)}},
        {"r sin three quarters is -r", op(29), {0xC000, fbits(2.5f)}, {fbits(-2.5f)}},
        {"-0 sin half keeps the sign of a multiplied zero", op(29), {0x8000, 0x80000000}, {0x80000000}},
        {"inf sin 0 is NaN", op(29), {0x0000, fbits(inf)}, {nan_word}},
        {"-0 cos half is +0", op(30), {0x8000, 0x80000000}, {0}},
        {"inf cos quarter is NaN", op(30), {0x4000, fbits(inf)}, {nan_word}},
        {"polar offset at angle 0", op(71), {0, fbits(2.0f), fbits(10.0f), fbits(20.0f)}, {0, fbits(2.0f), fbits(10.0f), fbits(22.0f)}},
        {"polar offset", op(71), {0x1234, fbits(2.5f), fbits(10.0f), fbits(-20.0f)},
         {0x3F8A4212, 0x40104BA2, 0x41314842, 0xC18DF68C}},
    };
    for (const auto& c : cases) EXPECT_EQ(run_one(c), c.expect) << c.what;
}

TEST(CxuMath, AnglesOfVectors) {
    // The result is cut to 16 bits and sign-extended: a half turn of 32768 becomes 0xFFFF8000, and
    // the 0x80000000 from a NaN leaves 0. Op 15 takes the first point minus the second: (5, 1) and
    // (2, 5) give (3, -4), hence -9672 or 0xFFFFDA38.
    const scalar_case cases[] = {
        {"(-1, 0)", op(10), {fbits(-1.0f), 0}, {0xFFFF8000}},
        {"(0, -2)", op(10), {0, fbits(-2.0f)}, {0xFFFFC000}},
        {"(0, 0)", op(10), {0, 0}, {0}},
        {"(-0, -0): x >= 0 holds for -0", op(10), {0x80000000, 0x80000000}, {0}},
        {"(1, 1)", op(10), {fbits(1.0f), fbits(1.0f)}, {0x2000}},
        {"(0, 1)", op(10), {0, fbits(1.0f)}, {0x4000}},
        {"(3, 4) truncates 9672.04", op(10), {fbits(3.0f), fbits(4.0f)}, {0x25C8}},
        {"(-3, 4) truncates 23095.96", op(10), {fbits(-3.0f), fbits(4.0f)}, {0x5A37}},
        {"(0.5, -7.25) truncates toward zero", op(10), {fbits(0.5f), fbits(-7.25f)}, {0xFFFFC2CF}},
        {"(-1, -1)", op(10), {fbits(-1.0f), fbits(-1.0f)}, {0xFFFFA000}},
        {"a half turn of 32768 wraps to -32768", op(10), {fbits(-1.0f), fbits(1e-30f)}, {0xFFFF8000}},
        {"NaN x with y = 0", op(10), {fbits(nan_value), 0}, {0xFFFF8000}},
        {"NaN y with x = 0", op(10), {0, fbits(nan_value)}, {0xFFFFC000}},
        {"NaN y otherwise converts to 0x80000000", op(10), {fbits(1.0f), fbits(nan_value)}, {0}},
        {"angle between (5, 1) and (2, 5)", op(15), {fbits(5.0f), fbits(1.0f), fbits(2.0f), fbits(5.0f)}, {0xFFFFDA38}},
    };
    for (const auto& c : cases) EXPECT_EQ(run_one(c), c.expect) << c.what;
}

// Mixes in the four bytes of a word, lowest first, whatever the byte order of the host. Each step
// depends on the one before, so a change in the order of results alters the hash as much as a
// changed bit does.
u64 fnv1a(u64 h, u32 word) {
    for (int i = 0; i < 4; ++i) h = (h ^ ((word >> (8 * i)) & 0xFF)) * 0x100000001b3;
    return h;
}

// Every angle word, and a grid of vectors: the library's double precision
// sine, cosine and arctangent must give the same bits in every build.
TEST(CxuMath, EveryAngleGivesTheSameBits) {
    cxu_rig rig;
    u64 h = 0xcbf29ce484222325;
    for (u32 w = 0; w < 0x10000; ++w) {
        // Both answers wait in the output queue and are read together, sine first; swapping the
        // calls would change the expected hash.
        rig.call(27, {w});
        rig.call(28, {w});
        for (u32 r : rig.results()) h = fnv1a(h, r);
    }
    EXPECT_EQ(h, 0xF08A65CB44B54AC5u);

    h = 0xcbf29ce484222325;
    // 64 x 64 vectors on both sides of zero, including the axes at i = 0 and j = 0, where the
    // angle is chosen by comparisons. The products are formed in double and rounded to single
    // once.
    for (int i = -32; i < 32; ++i) {
        for (int j = -32; j < 32; ++j) {
            rig.callf(10, {static_cast<f32>(i * 0.37), static_cast<f32>(j * 1.13)});
            // Throws if the call gave no answer, instead of hashing a value that is not there.
            h = fnv1a(h, rig.results().at(0));
        }
    }
    EXPECT_EQ(h, 0xC7CAD63E5F74363Bu);
}

TEST(CxuMath, AccumulatorKeepsItsValueBetweenCalls) {
    cxu_rig rig;
    // The comments at the side give the accumulator after each call: 2 + 3 - 1 = 4, then 4 x 0.5 =
    // 2. These calls give no result; op 37 reads the value without changing it.
    rig.call(36, {fbits(2.0f)});
    rig.callf(38, {3.0f});  // 5
    rig.callf(39, {1.0f});  // 4
    rig.callf(40, {0.5f});  // 2
    rig.call(37);
    // Unlike op 3, which answers 0 for a zero divisor, this division gives infinity, and the
    // accumulator carries it into the next call.
    rig.call(41, {0});      // 2 / 0, not trapped
    rig.call(37);
    rig.call(40, {0});      // inf x 0
    rig.call(37);
    EXPECT_EQ(rig.results(), (std::vector<u32>{fbits(2.0f), 0x7F800000, nan_word}));
}

TEST(CxuMath, SphereAndCircleDistances) {
    cxu_rig rig;
    // Stores a centre and a radius for op 46, which gives the distance to the centre less the
    // radius: the offset (1.5, -3, 4.75) has length 5.815, and less 0.5 that is 5.315.
    rig.callf(14, {1.0f, 2.0f, 3.0f, 0.5f});
    rig.callf(46, {2.5f, -1.0f, 7.75f});
    // The same in two dimensions, with the radius as third argument: the offset (3.5, 2.25) has
    // length 4.161, and less 3 that is 1.161.
    rig.callf(64, {1.0f, -2.0f, 3.0f});
    rig.callf(65, {4.5f, 0.25f});
    EXPECT_EQ(rig.results(), (std::vector<u32>{0x40AA1344, 0x3F94960C}));
}

TEST(CxuMath, ClosestApproach) {
    // P and Q move in straight lines during one step, and the answer is their least distance. In
    // the third case P - Q starts at (-3, 2, -1) and changes by (6, -3, 0.5), so the least lies at
    // 24.5 / 45.25 = 0.54 of the step, at a distance of 0.857. In the last case it would lie
    // before the start, so the starting distance of 5.64 counts.
    const scalar_case cases[] = {
        // x of P0, P1, Q0, Q1, then y, then z
        {"standing still: the plain distance", op(72),
         {fbits(1), fbits(1), fbits(4), fbits(4), fbits(2), fbits(2), fbits(6), fbits(6), fbits(3), fbits(3), fbits(3), fbits(3)}, {0x40A00000}},
        {"passing through each other at mid-step", op(72),
         {fbits(-1), fbits(1), fbits(1), fbits(-1), 0, 0, 0, 0, 0, 0, 0, 0}, {0}},
        {"closest inside the step", op(72),
         {fbits(0), fbits(4), fbits(3), fbits(1), fbits(0), fbits(1), fbits(-2), fbits(2), fbits(0), fbits(0), fbits(1), fbits(0.5f)}, {0x3F5B7208}},
        {"closest before the step clamps to its start", op(72),
         {fbits(0.3f), fbits(1.7f), fbits(-0.2f), fbits(2.1f), fbits(5.5f), fbits(4.25f), fbits(0.75f), fbits(0.1f), fbits(-1), fbits(-3), fbits(2), fbits(2.5f)},
         {0x40B47CFC}},
    };
    for (const auto& c : cases) EXPECT_EQ(run_one(c), c.expect) << c.what;
}

TEST(CxuMath, RandomBlockFromPowerOn) {
    cxu_rig rig;
    // N is the number of values op 100 draws. Asking for three and then one shows that the
    // sequence carries on between calls.
    rig.call(89, {0, 0, 0, 3});
    rig.call(100);
    rig.call(89, {0, 0, 0, 1});
    rig.call(100);
    // 8.38, 7.58, 1.13, then 5.15
    EXPECT_EQ(rig.results(), (std::vector<u32>{0x4106147B, 0x40F28F5C, 0x3F90A3D7, 0x40A4CCCD}));
    // The state after four draws from the power-on value of 1; it must match exactly, as later
    // values follow from it.
    EXPECT_EQ(rig.sim.random, 0xC46B9B3Du);

    rig.call(89, {0, 0, 0, 0});
    rig.call(100);
    EXPECT_TRUE(rig.results().empty());
    EXPECT_EQ(rig.sim.random, 0xC46B9B3Du) << "N = 0 does not move the generator";
}

} // namespace
