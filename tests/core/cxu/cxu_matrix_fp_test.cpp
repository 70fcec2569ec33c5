// Matrix calls with exact expected bit patterns; built at -O0 as well.

#include <gtest/gtest.h>

#include <limits>

#include "cxu_rig.h"

namespace {

using words = std::vector<u32>;

// Layout of a matrix in words: the three rows one after another, then the translation t.
const words identity_words{0x3F800000, 0, 0, 0, 0x3F800000, 0, 0, 0, 0x3F800000, 0, 0, 0};
// r0 (0.8, -0.6, 0.1), r1 (0.6, 0.8, -0.3), r2 (0.05, 0.25, 0.95), t (10.5, -3.25, 100.125)
const words general_m{0x3F4CCCCD, 0xBF19999A, 0x3DCCCCCD, 0x3F19999A, 0x3F4CCCCD, 0xBE99999A,
                      0x3D4CCCCD, 0x3E800000, 0x3F733333, 0x41280000, 0xC0500000, 0x42C84000};
// A slot's rows (0.5, 1.25, -2), (3, 0.1, 0.2), (-1, 4, 0.7) and t (6, -7.5, 8.25)
const words general_slot{0x3F000000, 0x3FA00000, 0xC0000000, 0x40400000, 0x3DCCCCCD, 0x3E4CCCCD,
                         0xBF800000, 0x40800000, 0x3F333333, 0x40C00000, 0xC0F00000, 0x41040000};

// Takes its arguments as a vector, so that the named matrices above can be passed as they are.
void call_words(cxu_rig& rig, u32 opcode, const words& args) {
    rig.write(cxu_call_word(opcode));
    for (u32 a : args) rig.write(a);
}

// Runs the calls on a fresh unit and reads M back with op 17. A call in the list that gave a
// result of its own would put extra words in front of the twelve.
words matrix_after(std::initializer_list<std::pair<u32, words>> calls) {
    cxu_rig rig;
    for (const auto& [opcode, args] : calls) call_words(rig, opcode, args);
    rig.call(17);
    return rig.results();
}

TEST(CxuMatrix, Compositions) {
    // New transforms apply before the ones already in M. Op 18 therefore sends its vector through
    // the rows: x is 1.25 x 0.8 - 0.75 x 0.6 + 3.5 x 0.05 + 10.5 = 11.225. The rotations mix two
    // rows and leave the third and t alone: op 20 rows 1 and 2, op 21 rows 0 and 2, op 22 rows 0
    // and 1.
    struct {
        const char* what;
        std::initializer_list<std::pair<u32, words>> calls;
        words expect;
    } const cases[] = {
        {"after reset M is the identity", {}, identity_words},
        {"op 7 sets M", {{7, general_m}}, general_m},
        {"op 9: A times M",
         {{7, general_m},
          {9, {0x3FC00000, 0x3E4CCCCD, 0xBF333333, 0xBDCCCCCD, 0x40000000, 0x3E99999A, 0x3ECCCCCD, 0xBF666666,
               0x3F8CCCCD, 0x40E00000, 0xC0200000, 0x3EA8F5C3}}},
         {0x3FA47AE2, 0xBF6A3D71, 0xBF133332, 0x3F9147AE, 0x3FDE147C, 0xBEA66667, 0xBE28F5C2, 0xBF2F5C28,
          0x3FAD70A4, 0x4169DD2F, 0xC115E148, 0x42CBC6E9}},
        {"op 18 translates",
         {{7, general_m}, {18, {fbits(1.25f), fbits(-0.75f), fbits(3.5f)}}},
         {0x3F4CCCCD, 0xBF19999A, 0x3DCCCCCD, 0x3F19999A, 0x3F4CCCCD, 0xBE99999A, 0x3D4CCCCD, 0x3E800000,
          0x3F733333, 0x4133999A, 0xC06E6666, 0x42CF999A}},
        {"op 19 scales the rows",
         {{7, general_m}, {19, {fbits(2.0f), fbits(0.3f), fbits(-1.5f)}}},
         {0x3FCCCCCD, 0xBF99999A, 0x3E4CCCCD, 0x3E3851EC, 0x3E75C290, 0xBDB851EC, 0xBD99999A, 0xBEC00000,
          0xBFB66666, 0x41280000, 0xC0500000, 0x42C84000}},
        {"op 20 by a quarter turn is exact",
         {{20, {0x4000}}},
         {fbits(1), 0, 0, 0, 0, fbits(-1), 0, fbits(1), 0, 0, 0, 0}},
        {"op 20 by -0x2345",
         {{7, general_m}, {20, {0xDCBB}}},
         {0x3F4CCCCD, 0xBF19999A, 0x3DCCCCCD, 0x3EDA9B33, 0x3F357A55, 0x3F076C10, 0xBED95820, 0xBEE4F3E2,
          0x3F581D3A, 0x41280000, 0xC0500000, 0x42C84000}},
        {"op 21 by 0x1234",
         {{7, general_m}, {21, {0x1234}}},
         {0x3F3E3A7E, 0xBEDDBE79, 0x3F0029D6, 0x3F19999A, 0x3F4CCCCD, 0xBE99999A, 0xBE99E213, 0x3EF82A05,
          0x3F5044B7, 0x41280000, 0xC0500000, 0x42C84000}},
        {"op 22 by an eighth uses sin and cos of pi/4",
         {{22, {0x2000}}},
         {0x3F3504F3, 0xBF3504F3, 0, 0x3F3504F3, 0x3F3504F3, 0, 0, 0, fbits(1), 0, 0, 0}},
        {"op 16 restores the identity", {{7, general_m}, {16, {}}}, identity_words},
        {"op 79 resets the rows and keeps t",
         {{7, general_m}, {79, {}}},
         {fbits(1), 0, 0, 0, fbits(1), 0, 0, 0, fbits(1), 0x41280000, 0xC0500000, 0x42C84000}},
        {"op 7 keeps a NaN word, which leaves as the one NaN pattern",
         {{7, {0x7F800001, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}},
         {0xFFC00000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(matrix_after(c.calls), c.expect) << c.what;
}

TEST(CxuMatrix, PointTransformsAndReads) {
    cxu_rig rig;
    call_words(rig, 7, general_m);
    // A point is multiplied as a row vector and t is added: x is 4 x 0.8 - 1.5 x 0.6 + 0.7 x 0.05
    // + 10.5 = 12.835.
    rig.callf(26, {4.0f, -1.5f, 0.7f});
    EXPECT_EQ(rig.results(), (words{0x414D5C29, 0xC0D5999A, 0x42CB47AE}));
    rig.call(82);
    EXPECT_EQ(rig.results(), (words{0x41280000, 0xC0500000, 0x42C84000}));

    // identity, translate, rotate about y, scale, then a point through it all
    rig.call(16);
    rig.callf(18, {5.0f, 0.0f, -2.0f});
    rig.call(21, {0x0C00});
    rig.callf(19, {1.5f, 1.0f, 0.5f});
    // The last call made is the first to act: the scale gives (1.5, 2, 1.5), the rotation of
    // 16.875 degrees follows, and the translation adds 5 and -2, ending near (6, 2, -0.129).
    rig.callf(26, {1.0f, 2.0f, 3.0f});
    EXPECT_EQ(rig.results(), (words{0x40BFFFDD, 0x40000000, 0xBE044330}));
}

TEST(CxuMatrix, BoxTest) {
    // M maps (4, -1.5, 0.7) to x' = 12.835, z' = 101.64
    struct {
        const char* what;
        f32 x_low, x_high, z_low, z_high;
        // 1 in the first word means x is outside, and 1 in the third means z is outside. The
        // second word is 1 in all of these cases.
        words expect;
    } const cases[] = {
        {"inside", 12.0f, 13.0f, 101.0f, 102.0f, {0, 1, 0}},
        {"x below", 12.9f, 13.0f, 101.0f, 102.0f, {1, 1, 0}},
        {"z above", 12.0f, 13.0f, 100.0f, 101.5f, {0, 1, 1}},
        {"x low above x high: every x outside", 10.0f, 0.0f, 101.0f, 102.0f, {1, 1, 0}},
        {"a NaN bound compares false: inside",
         std::numeric_limits<f32>::quiet_NaN(), 13.0f, 101.0f, 102.0f, {0, 1, 0}},
    };
    for (const auto& c : cases) {
        cxu_rig rig;
        call_words(rig, 7, general_m);
        // a0, a1, a2 kept; x from a4 to a3, z from a6 to a5
        rig.call(101, {7, 8, 9, fbits(c.x_high), fbits(c.x_low), fbits(c.z_high), fbits(c.z_low)});
        rig.callf(87, {4.0f, -1.5f, 0.7f});
        EXPECT_EQ(rig.results(), c.expect) << c.what;
        // The bounds are held low before high, the reverse of the order in which they arrive, and
        // the first two arguments change places: 7, 8, 9 are kept as 8, 7, 9.
        EXPECT_EQ(rig.sim.box, (std::array<u32, 7>{fbits(c.x_low), fbits(c.x_high), fbits(c.z_low), fbits(c.z_high), 8, 7, 9}));
    }

    cxu_rig rig;
    // The low bounds lie above the high ones, so an ordinary point would be outside. The NaN in x
    // also reaches z, since it is multiplied by the zero in the matrix, and both comparisons come
    // out false.
    rig.call(101, {0, 0, 0, fbits(1.0f), fbits(2.0f), fbits(1.0f), fbits(2.0f)}); // an empty box
    rig.callf(87, {std::numeric_limits<f32>::quiet_NaN(), 0.0f, 0.0f});
    EXPECT_EQ(rig.results(), (words{0, 1, 0})) << "a NaN point counts as inside";
}

TEST(CxuMatrix, StackKeepsThirtyTwo) {
    cxu_rig rig;
    for (u32 i = 0; i < 33; ++i) {
        // The first element carries the number of the push, which later tells the entries apart.
        // It has to be set before op 5, which saves M as it is then.
        rig.call(7, {fbits(static_cast<f32>(i)), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
        rig.call(5);
    }
    EXPECT_EQ(rig.sim.depth, 32u);
    rig.call(6);
    rig.call(17);
    // The 33 pushes were numbered 0 to 32; the stack took 0 to 31 and dropped the last without
    // touching the entry below it.
    EXPECT_EQ(rig.results().at(0), fbits(31.0f)) << "the 33rd push was lost; the 32nd comes back";

    rig.call(8);
    rig.call(16);
    // With the depth at 0 a pop must leave M alone, which shows because M was set to the identity
    // just before.
    rig.call(6); // empty: nothing
    rig.call(17);
    EXPECT_EQ(rig.results(), identity_words);
    EXPECT_EQ(fbits(rig.sim.stack[5][0]), fbits(5.0f)) << "op 8 leaves the entries";
}

TEST(CxuMatrix, Slots) {
    cxu_rig rig;
    call_words(rig, 7, general_m);
    // 20 is the last slot. A store or load with number 21 does nothing, while a read of it still
    // answers with twelve words, all zero, so the caller gets the count it expects.
    rig.call(74, {20});
    rig.call(74, {21}); // ignored
    // Takes the matrix out of M, so that the read below has to come from the slot.
    rig.call(16);
    rig.call(78, {20});
    EXPECT_EQ(rig.results(), general_m);
    rig.call(78, {21});
    EXPECT_EQ(rig.results(), words(12, 0));
    rig.call(75, {21}); // ignored
    rig.call(17);
    EXPECT_EQ(rig.results(), identity_words);
    rig.call(75, {20});
    rig.call(17);
    EXPECT_EQ(rig.results(), general_m);
}

TEST(CxuMatrix, SlotProduct) {
    const words distinct{0x3F866666, 0x3E4CCCCC, 0xC00E6666, 0x401E147B, 0xBFD5C290, 0x3EEB851F,
                         0x3FD147AF, 0x407E6667, 0xBF228F5E, 0x41336667, 0xC12C999A, 0x42DDA000};
    // in place each element uses the row's new earlier elements
    const words in_place{0x3F866666, 0xBE051EB8, 0xBFE0C49C, 0x401E147B, 0xBFAD0E57, 0x3F57B4A3,
                         0x3FD147AF, 0x4019374B, 0x3DE1E4F8, 0x41336667, 0xC15EA3D8, 0x42E2843A};
    cxu_rig rig;
    call_words(rig, 7, general_slot);
    rig.call(74, {2});
    rig.call(74, {5});
    call_words(rig, 7, general_m);
    // Multiplies slot 2 by M into slot 3. Source and target differ, so this is the ordinary
    // product.
    rig.call(77, {2, 3});
    // Source and target are the same slot, and elements are written as they are computed. The
    // first is 1.05 either way; the second then uses that 1.05 in place of the old 0.5 and gives
    // -0.13, where the ordinary product gives 0.2.
    rig.call(77, {5, 5});
    rig.call(77, {2, 21}); // ignored
    rig.call(78, {3});
    EXPECT_EQ(rig.results(), distinct);
    rig.call(78, {5});
    EXPECT_EQ(rig.results(), in_place);
    // A product into another slot leaves its source as it was.
    rig.call(78, {2});
    EXPECT_EQ(rig.results(), general_slot);
}

TEST(CxuMatrix, SlotProductInPlaceExample) {
    cxu_rig rig;
    // slot row (1, 2, 0); M rows (0, 1, 0), (-1, 0, 0), (0, 0, 1)
    rig.call(7, {fbits(1), fbits(2), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    rig.call(74, {3});
    rig.call(74, {4});
    rig.call(7, {0, fbits(1), 0, fbits(-1), 0, 0, 0, 0, fbits(1), 0, 0, 0});
    // In place, the new x is 1 x 0 + 2 x -1 = -2, and y is then -2 x 1 = -2. Into another slot y
    // still uses the old x and is 1.
    rig.call(77, {3, 3});
    rig.call(77, {4, 6});
    rig.call(78, {3});
    rig.call(78, {6});
    const words r = rig.results();
    // The two reads left 24 words in a row: slot 3 in the first twelve, slot 6 after them.
    EXPECT_EQ(words(r.begin(), r.begin() + 3), (words{fbits(-2), fbits(-2), 0}));
    EXPECT_EQ(words(r.begin() + 12, r.begin() + 15), (words{fbits(-2), fbits(1), 0}));
}

TEST(CxuMatrix, FlatSlotProducts) {
    cxu_rig rig;
    const words ones(12, fbits(1.0f));
    call_words(rig, 7, ones);
    // Fills the sixteen slots that op 95 works on, so that slot 0 has known content when it is
    // read back.
    for (u32 i = 0; i < 16; ++i) rig.call(74, {i});
    call_words(rig, 7, general_slot);
    rig.call(74, {7});
    rig.call(74, {16}); // beyond the sixteen: left alone
    rig.call(16);
    // Multiplies slots 0 to 15 by M with the middle element of each row taken as 0. Under the
    // identity a row (1, 1, 1) thus becomes (1, 0, 1).
    rig.call(95);
    rig.call(78, {0});
    EXPECT_EQ(rig.results(), (words{fbits(1), 0, fbits(1), fbits(1), 0, fbits(1), fbits(1), 0, fbits(1), fbits(1), 0, fbits(1)}));

    call_words(rig, 7, general_m);
    // Slot 7 has been through the identity once already, which changed its middle elements only.
    // Its first row now gives x = 0.5 x 0.8 - 2 x 0.05 = 0.3 and, from that new x, y = 0.3 x -0.6
    // - 2 x 0.25 = -0.68.
    rig.call(95);
    rig.call(78, {7});
    rig.call(78, {16});
    const words r = rig.results();
    // x and z of each row times M, the middle taken as 0, in place: y and z
    // of a row come from its new x
    EXPECT_EQ(words(r.begin(), r.begin() + 12),
              (words{0x3E99999A, 0xBF2E147B, 0xBFEF5C29, 0x401A3D71, 0xBFB2B022, 0x3EDCAC08, 0xBF43D70A,
                     0x3F224DD3, 0x3F16A7EF, 0x417B6666, 0xC129D70A, 0x42DB1148}));
    EXPECT_EQ(words(r.begin() + 12, r.end()), general_slot);

    // the zero is multiplied: an infinite r1 poisons every element
    rig.call(7, {fbits(1), 0, 0, 0x7F800000, 0x7F800000, 0x7F800000, 0, 0, fbits(1), 0, 0, 0});
    rig.call(95);
    rig.call(78, {0});
    EXPECT_EQ(rig.results(), words(12, 0xFFC00000));
}

TEST(CxuMatrix, FlatSlotProductsInPlaceExample) {
    cxu_rig rig;
    // slot row (1, 5, 2); M rows (0, 1, 0), (-1, 0, 0), (0, 0, 1), t 0
    rig.call(7, {fbits(1), fbits(5), fbits(2), 0, 0, 0, 0, 0, 0, 0, 0, 0});
    rig.call(74, {9});
    rig.call(7, {0, fbits(1), 0, fbits(-1), 0, 0, 0, 0, fbits(1), 0, 0, 0});
    // The new x is 1 x 0 + 0 x -1 + 2 x 0 = 0, y is then 0 x 1 = 0 and z stays 2. The 5 in the
    // middle has no effect.
    rig.call(95);
    rig.call(78, {9});
    const words r = rig.results();
    // the new x (0) gives y, not the old one (1)
    EXPECT_EQ(words(r.begin(), r.begin() + 3), (words{0, 0, fbits(2)}));
}

TEST(CxuMatrix, RamTransfers) {
    cxu_rig rig;
    auto& ram = rig.sim.ram;
    for (u32 i = 0; i < 16; ++i) {
        // Marks each slot with its number in the first two words. The last word is a NaN pattern
        // that would change if the transfer went through the float conversion used for results.
        rig.call(7, {i, 0x100 + i, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0x7F800001});
        rig.call(74, {i});
    }
    // Fills the four words between the first two groups, to show that the store passes over them.
    for (u32 i = 112; i < 116; ++i) ram[i] = 0xDEAD0000 + i;
    // Stores slots 0 to 15 in groups of 16 words: slot i starts at 100 + 16i, so slot 1 is at 116
    // and slot 15 at 340, ending at 351.
    rig.call(84, {100});
    EXPECT_EQ(ram[100], 0u);
    EXPECT_EQ(ram[101], 0x100u);
    EXPECT_EQ(ram[111], 0x7F800001u) << "stored raw";
    EXPECT_EQ(ram[112], 0xDEAD0070u) << "words 12 to 15 of a group are left alone";
    EXPECT_EQ(ram[115], 0xDEAD0073u);
    EXPECT_EQ(ram[116], 1u);
    EXPECT_EQ(ram[340], 15u);
    EXPECT_EQ(ram[351], 0x7F800001u);
    EXPECT_EQ(ram[352], 0u);

    // load them back shifted by one group
    rig.call(85, {116});
    rig.call(78, {0});
    EXPECT_EQ(rig.results().at(0), 1u);

    // op 96 loads M; addresses past the end wrap
    for (u32 k = 0; k < 12; ++k) ram[(32764 + k) & 0x7FFF] = fbits(static_cast<f32>(k));
    // Four of the twelve words lie at 32764 to 32767 and the other eight at 0 to 7, so the load
    // has to wrap in the middle of the matrix.
    rig.call(96, {32764});
    rig.call(17);
    const words r = rig.results();
    EXPECT_EQ(r.at(0), fbits(0.0f));
    EXPECT_EQ(r.at(11), fbits(11.0f));
    rig.call(96, {32764 + 0x10000}); // a wild address is masked as well
    // Slot 0 holds what was slot 1 before the shifted load, hence the 1 at its start. Its word 11
    // falls on 32771, which is 3 after the mask.
    rig.call(84, {32760});
    EXPECT_EQ(ram[32760], 1u);
    EXPECT_EQ(ram[3], 0x7F800001u) << "slot 0 from 32760 wraps: its last word lands in word 3";
}

TEST(CxuMatrix, TranslateByRamVector) {
    cxu_rig rig;
    auto& ram = rig.sim.ram;
    // The first vector lies across the end of the RAM, with x and y in its last two words and z in
    // word 0.
    ram[0x7FFE] = fbits(1.0f);
    ram[0x7FFF] = fbits(2.0f);
    ram[0x0000] = fbits(3.0f);
    ram[0x0001] = fbits(10.0f);
    ram[0x0002] = fbits(20.0f);
    ram[0x0003] = fbits(30.0f);
    // Setting P flips the top bit of the argument, so 0xFFFE gives 0x7FFE, and further down 0x10
    // gives 0x8010.
    rig.call(86, {0xFFFE}); // P = 0x7FFE
    EXPECT_EQ(rig.sim.ram_pointer, 0x7FFE);
    // Translates M by the three words at P and then moves P on by three, so that the next op 97
    // picks up the vector that follows.
    rig.call(97);
    EXPECT_EQ(rig.sim.ram_pointer, 0x8001) << "P counts in 16 bits; only 15 address";
    rig.call(97);
    rig.call(82);
    // Both vectors were added to the identity's zero translation: 1 + 10, 2 + 20 and 3 + 30.
    EXPECT_EQ(rig.results(), (words{fbits(11.0f), fbits(22.0f), fbits(33.0f)}));
    rig.call(103, {0x7FFF});
    EXPECT_EQ(rig.sim.ram_pointer, 0);
    rig.call(86, {0x10});
    EXPECT_EQ(rig.sim.ram_pointer, 0x8010);
}

TEST(CxuMatrix, TranslateAndEcho) {
    cxu_rig rig;
    // The first three arguments translate M, and the last six are sent back. The same NaN word
    // goes in twice to show the difference: as the fourth argument it returns as the one NaN
    // pattern, as the sixth it returns unchanged.
    rig.call(102, {fbits(1.0f), fbits(2.0f), fbits(3.0f), 0x7FC00001, fbits(5.0f), 0x7FC00001, 0xAAAA5555, 7});
    // A translation by zero, so that op 82 below still reads (1, 2, 3), while the six echoed words
    // and the call count show that the call ran.
    rig.call(102, {0, 0, 0, 0, 0, 0, 0, 0});
    rig.call(82);
    EXPECT_EQ(rig.results(), (words{fbits(3.0f), 0xFFC00000, fbits(5.0f), 0x7FC00001, 0xAAAA5555, 7, 0, 0, 0, 0, 0, 0,
                                    fbits(1.0f), fbits(2.0f), fbits(3.0f)}));
    EXPECT_EQ(rig.sim.call_count, 2u);
}

} // namespace
