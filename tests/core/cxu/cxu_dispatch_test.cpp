/*
 * Feeds words one at a time to the simulated unit through cxu_rig and checks when a call runs and
 * what it leaves behind. A call word waits in the input queue until its arguments have followed;
 * the push that completes it runs it, empties the queue and puts the results in the output queue.
 * The shapes table drives the check of real calls, and its gaps supply the words that must be
 * dropped. The remaining tests follow words that change how later words are read, and the state
 * that survives the different resets.
 */
#include <gtest/gtest.h>

#include <set>

#include "cxu_rig.h"

namespace {

using words = std::vector<u32>;

// The words a call takes after its call word, and the words it answers with.
struct call_shape {
    u32 opcode, argc, results;
};

// Argument and result word counts of every call; op 100 gives N results (0 here).
constexpr call_shape shapes[] = {
    {0, 2, 1},   {1, 2, 1},   {2, 2, 1},   {3, 2, 1},   {5, 0, 0},   {6, 0, 0},   {7, 12, 0},  {8, 0, 0},
    {9, 12, 0},  {10, 2, 1},  {13, 1, 0},  {14, 4, 0},  {15, 4, 1},  {16, 0, 0},  {17, 0, 12}, {18, 3, 0},
    {19, 3, 0},  {20, 1, 0},  {21, 1, 0},  {22, 1, 0},  {24, 1, 12}, {26, 3, 3},  {27, 1, 1},  {28, 1, 1},
    {29, 2, 1},  {30, 2, 1},  {31, 6, 1},  {36, 1, 0},  {37, 0, 1},  {38, 1, 0},  {39, 1, 0},  {40, 1, 0},
    {41, 1, 0},  {42, 3, 6},  {43, 6, 4},  {44, 1, 3},  {45, 1, 1},  {46, 3, 1},  {48, 1, 1},  {49, 12, 0},
    {50, 3, 1},  {54, 4, 0},  {64, 3, 0},  {65, 2, 1},  {67, 4, 1},  {71, 4, 4},  {72, 12, 1}, {74, 1, 0},
    {75, 1, 0},  {77, 2, 0},  {78, 1, 12}, {79, 0, 0},  {80, 0, 0},  {82, 0, 3},  {84, 1, 0},  {85, 1, 0},
    {86, 1, 0},  {87, 3, 3},  {89, 4, 0},  {92, 4, 0},  {93, 1, 0},  {94, 1, 0},  {95, 0, 0},  {96, 1, 0},
    {97, 0, 0},  {98, 1, 0},  {99, 0, 0},  {100, 0, 0}, {101, 7, 0}, {102, 8, 6}, {103, 1, 0},
};

TEST(CxuDispatch, EveryCallWaitsForItsArgumentsAndAnswersInFull) {
    // Together with the 33 gaps counted in the next test this accounts for the 104 opcodes from 0
    // to 103.
    ASSERT_EQ(std::size(shapes), 71u);
    for (const auto& s : shapes) {
        // A fresh rig per opcode, so that a matrix, skip or block length set by one call cannot
        // affect the next.
        cxu_rig rig;
        rig.write(cxu_call_word(s.opcode) | 0x7FFFFF); // low bits ignored
        for (u32 i = 0; i < s.argc; ++i) {
            // Before argument i is written the queue holds the call word and i arguments: for a
            // call of 12 the sizes seen are 1 to 12. A call without arguments passes over this
            // loop, having run on the push of its call word.
            EXPECT_EQ(rig.sim.in.size(), i + 1) << "op " << s.opcode;
            EXPECT_TRUE(rig.sim.out.empty()) << "op " << s.opcode;
            rig.write(0x3F800000);
        }
        EXPECT_TRUE(rig.sim.in.empty()) << "op " << s.opcode;
        EXPECT_EQ(rig.results().size(), s.results) << "op " << s.opcode;
        // The dispatcher's own table is compared as well, so it cannot drift from the counts
        // written out here.
        EXPECT_EQ(cxu_calls[s.opcode].argc, s.argc) << "op " << s.opcode;
    }
}

TEST(CxuDispatch, WordsThatAreNotCallsAreDroppedAlone) {
    std::set<u32> calls;
    for (const auto& s : shapes) calls.insert(s.opcode);
    // The opcode sits above the low 23 bits. 0x34000000 is therefore 104, the first one past the
    // end, 0x3FFFFFFF is 127, and the last two words have the top bit set.
    words not_calls{0x34000000, 0x3FFFFFFF, 0x80000000, 0xFFFFFFFF};
    for (u32 op = 0; op < 104; ++op)
        if (!calls.count(op)) not_calls.push_back(cxu_call_word(op) | 0x1234);
    // 104 opcodes less the 71 in the table leave 33, plus the four words listed above.
    EXPECT_EQ(not_calls.size(), 4u + 33u);
    for (u32 w : not_calls) {
        cxu_rig rig;
        rig.write(w);
        EXPECT_TRUE(rig.sim.in.empty()) << std::hex << w;
        EXPECT_TRUE(rig.sim.out.empty()) << std::hex << w;
    }
}

TEST(CxuDispatch, ArgumentsOfADroppedWordAreReadAsCalls) {
    cxu_rig rig;
    rig.write(0x34000000);
    // Had the dropped word been waiting for arguments, this call word would have been taken as one
    // and would still be in the queue.
    rig.call(16); // runs on its own push
    EXPECT_TRUE(rig.sim.in.empty());

    rig.write(cxu_call_word(4)); // no call: dropped
    // A small number meant as an argument becomes a call of its own once its call word has been
    // dropped, because the low bits are ignored.
    rig.write(0x00000001);                // opcode 0, waiting for two arguments
    rig.write(0x3F800000);
    EXPECT_TRUE(rig.results().empty());
    rig.write(0x40000000);
    // Opcode 0 adds: 1.0 + 2.0 = 3.0, which is 0x40400000.
    EXPECT_EQ(rig.results(), words{0x40400000});
}

TEST(CxuDispatch, APointTransformWaitsForItsThirdArgument) {
    cxu_rig rig;
    // Moves the matrix from the identity to a translation by (1, 2, 3), so that (10, 20, 30) comes
    // out as (11, 22, 33).
    rig.callf(18, {1.0f, 2.0f, 3.0f});
    rig.call(26);
    rig.writef(10.0f);
    rig.writef(20.0f);
    EXPECT_EQ(rig.sim.in.size(), 3u);
    EXPECT_TRUE(rig.sim.out.empty());
    rig.writef(30.0f);
    EXPECT_EQ(rig.results(), (words{fbits(11.0f), fbits(22.0f), fbits(33.0f)}));
}

TEST(CxuDispatch, SkipDiscardsTheNextNWords) {
    cxu_rig rig;
    // Puts a marker into the accumulator. Op 37 reads it back, so an answer of 6.5 shows that the
    // word was run as a call and not skipped.
    rig.call(36, {fbits(6.5f)});
    // The fourth argument is the block length N, which op 98 then uses as the number of words to
    // discard.
    rig.call(89, {0, 0, 0, 3});
    rig.call(98, {0});
    rig.write(7);
    rig.write(8);
    EXPECT_EQ(rig.sim.skip_count, 2u);
    rig.write(9);
    // The third word completes the skip and clears the target, so the next word is a call again.
    EXPECT_EQ(rig.sim.skip_target, 0u);
    rig.call(37);
    EXPECT_EQ(rig.results(), words{fbits(6.5f)});

    // with N = 0 nothing is discarded
    rig.call(89, {0, 0, 0, 0});
    rig.call(98, {0});
    rig.call(37);
    EXPECT_EQ(rig.results(), words{fbits(6.5f)});

    // a skipped call word is just a word
    rig.call(89, {0, 0, 0, 1});
    rig.call(98, {0});
    rig.call(37);
    rig.call(37);
    EXPECT_EQ(rig.results(), words{fbits(6.5f)});
}

TEST(CxuDispatch, ResetPowerOnAndGlueReset) {
    cxu_rig rig;
    // From here to the reset each piece of state gets a value it does not have at the start, so
    // that clearing and keeping can be told apart.
    rig.callf(18, {1.0f, 2.0f, 3.0f});
    rig.call(5);
    rig.call(74, {4});
    rig.call(36, {fbits(2.0f)});
    rig.call(13, {77});
    rig.call(86, {0x8123});
    rig.call(89, {0, 0, 0, 5});
    rig.call(98, {0});
    rig.write(1); // one of five skipped
    rig.sim.ram[9] = 99;
    rig.sim.port_regs[3] = 4;
    rig.sim.random = 1234;
    // Without the push handler the next word stays in the input queue unread, which gives the
    // reset something to remove.
    rig.sim.in.set_on_push({});
    rig.sim.in.push(cxu_call_word(26));
    rig.sim.out.push(5);

    // Clears what belongs to work in progress: both queues, the skip, the stack depth, the
    // accumulator, the block length and the current matrix.
    rig.sim.reset();
    EXPECT_TRUE(rig.sim.in.empty());
    EXPECT_TRUE(rig.sim.out.empty());
    EXPECT_EQ(rig.sim.depth, 0u);
    EXPECT_EQ(rig.sim.accumulator, 0.0f);
    EXPECT_EQ(rig.sim.skip_count, 0u);
    EXPECT_EQ(rig.sim.skip_target, 0u);
    EXPECT_EQ(rig.sim.block_length, 0u);
    EXPECT_EQ(rig.sim.m, (cxu_matrix{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}));
    // kept by reset
    EXPECT_EQ(rig.sim.slots[4][9], 1.0f);
    EXPECT_EQ(rig.sim.stack[0][11], 3.0f);
    EXPECT_EQ(rig.sim.block, 77);
    // Op 86 flips the top bit of its argument: 0x8123 was given and 0x0123 is held.
    EXPECT_EQ(rig.sim.ram_pointer, 0x0123);
    EXPECT_EQ(rig.sim.ram[9], 99u);
    EXPECT_EQ(rig.sim.port_regs[3], 4u);
    EXPECT_EQ(rig.sim.random, 1234u);

    rig.sim.power_on();
    EXPECT_EQ(rig.sim.random, 1u);
    // Clears the RAM and the port registers but leaves the matrix slots as they were.
    rig.sim.glue_reset();
    EXPECT_EQ(rig.sim.ram[9], 0u);
    EXPECT_EQ(rig.sim.port_regs[3], 0u);
    EXPECT_EQ(rig.sim.slots[4][9], 1.0f);
}

} // namespace
