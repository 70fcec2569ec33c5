/*
 * Checks that the simulation's saved record has a fixed layout, that loading it into another
 * instance restores it exactly, and that damaged records are refused. Two tests pin the size and
 * the byte offsets. The round trip saves one rig in the middle of a skip, loads a second rig from
 * those bytes, then feeds both the same calls and compares results and records. Its three call
 * sequences must run in order, because each leaves unfinished input that the next one completes.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/common/byte_order.h"
#include "core/common/state_io.h"
#include "cxu_rig.h"

namespace {

using words = std::vector<u32>;

std::vector<u8> saved(const cxu_sim& sim, std::vector<state_section>* sections = nullptr) {
    std::vector<u8> bytes;
    state_writer w(bytes, sections);
    sim.save(w);
    return bytes;
}

u32 u32_at(const std::vector<u8>& b, std::size_t offset) { return load_le32(b.data() + offset); }

// Calls that leave something in every part of the record, a pending skip and
// a half-written call.
void busy_session(cxu_rig& rig) {
    rig.call(89, {0, 0, 0, 4});
    rig.call(100);
    rig.callf(18, {1.5f, -2.0f, 0.25f});
    rig.call(21, {0x1234});
    rig.call(5);
    rig.call(74, {20});
    rig.call(22, {0x0777});
    rig.call(74, {3});
    rig.call(84, {1000});
    rig.call(36, {fbits(3.0f)});
    rig.callf(40, {1.25f});
    rig.callf(14, {1, 2, 3, 4});
    rig.callf(64, {5, 6, 7});
    rig.call(49, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    rig.call(101, {1, 2, 3, fbits(10.0f), fbits(-10.0f), fbits(10.0f), fbits(-10.0f)});
    rig.call(13, {8});
    rig.call(86, {0x8000 + 1000});
    rig.call(102, {0, 0, 0, 1, 2, 3, 4, 5});
    rig.call(89, {0, 0, 0, 3});
    rig.call(98, {0});
    // The pc differs from the rig's default 0x1234, so a restored push_pc can be told from the one
    // the second rig gets from its own calls.
    rig.write(0xAAAA, 0x00FFEE00); // one of three skipped
    rig.sim.port_regs = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    rig.sim.spare = {0x11, 0x22, 0x33, 0x44};
}

void more_calls(cxu_rig& rig) {
    rig.write(0xBBBB);
    rig.write(0xCCCC); // the skip ends
    rig.call(26);
    rig.writef(1.0f); // pending: op 26 wants two more
}

void finish_calls(cxu_rig& rig) {
    // These two words complete the op 26 call begun in more_calls.
    rig.writef(2.0f);
    rig.writef(3.0f);
    rig.call(89, {0, 0, 0, 2});
    rig.call(100);
    rig.call(6);
    rig.call(17);
    rig.call(97);
    rig.call(77, {20, 3});
    rig.call(78, {3});
    rig.call(37);
    rig.callf(46, {0, 0, 0});
    rig.callf(65, {0, 0});
    rig.callf(87, {0.5f, 0.5f, 0.5f});
}

TEST(CxuState, SectionSizeAndPlace) {
    cxu_rig rig;
    std::vector<state_section> sections;
    // Bytes already in the buffer show that the writer appends and that the section offset counts
    // from the start of the buffer.
    std::vector<u8> bytes{1, 2, 3};
    state_writer w(bytes, &sections);
    rig.sim.save(w);
    EXPECT_EQ(bytes.size(), 3u + 133874u);
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_STREQ(sections[0].label, "cxu simulation");
    EXPECT_EQ(sections[0].offset, 3u);

    // Without the push callback the words stay queued instead of being taken as calls. Each of the
    // three adds 4 bytes, while the queue counts are already part of the fixed 133874.
    rig.sim.in.set_on_push({});
    rig.sim.in.push(1);
    rig.sim.in.push(2);
    rig.sim.out.push(3);
    EXPECT_EQ(saved(rig.sim).size(), 133874u + 12u);
}

TEST(CxuState, FieldOrder) {
    cxu_rig rig;
    auto& s = rig.sim;
    s.port_regs[0] = 0xA0;
    s.port_regs[8] = 0xA8;
    s.push_pc = 0xB0;
    s.random = 0xB1;
    s.block_length = 0xB4;
    s.m[0] = 2.0f;
    s.stack[31][11] = 3.0f;
    s.slots[20][11] = 4.0f;
    s.depth = 7;
    s.accumulator = 5.0f;
    s.circle[2] = 0xC2;
    s.kept[11] = 0xCB;
    s.block = -2;
    s.spare[3] = 0xD3;
    s.ram_pointer = 0xBEEF;
    s.ram[0] = 0xE0;
    s.ram[32767] = 0xEF;
    s.sphere[3] = 6.0f;
    s.call_count = 0xF0;
    const std::vector<u8> b = saved(s);
    ASSERT_EQ(b.size(), 133874u);
    // empty queues: two zero counts after the nine port registers
    EXPECT_EQ(u32_at(b, 0), 0xA0u);
    EXPECT_EQ(u32_at(b, 32), 0xA8u);
    // Each count takes 8 bytes, so the two fill offsets 36 to 51, and the OR is 0 only if all four
    // words are.
    EXPECT_EQ(u32_at(b, 36) | u32_at(b, 40) | u32_at(b, 44) | u32_at(b, 48), 0u);
    EXPECT_EQ(u32_at(b, 52), 0xB0u);
    EXPECT_EQ(u32_at(b, 56), 0xB1u);
    EXPECT_EQ(u32_at(b, 68), 0xB4u);
    EXPECT_EQ(u32_at(b, 72), fbits(2.0f));
    // The stack's 32 entries of 12 floats take 1536 bytes from offset 120, and its last float sits
    // 4 bytes before their end. The 21 slots of 12 floats follow at 1656.
    EXPECT_EQ(u32_at(b, 120 + 1536 - 4), fbits(3.0f));
    EXPECT_EQ(u32_at(b, 1656 + 1008 - 4), fbits(4.0f));
    EXPECT_EQ(u32_at(b, 2664), 7u);
    EXPECT_EQ(u32_at(b, 2668), fbits(5.0f));
    EXPECT_EQ(u32_at(b, 2668 + 40), 0xC2u);
    EXPECT_EQ(u32_at(b, 2712 + 44), 0xCBu);
    EXPECT_EQ(u32_at(b, 2760), 0xFFFFFFFEu);
    EXPECT_EQ(u32_at(b, 2776), 0xD3u);
    EXPECT_EQ(b[2780] | b[2781] << 8, 0xBEEF);
    // The RAM pointer takes only 2 bytes, so everything from here on lies at offsets that are not
    // multiples of 4.
    EXPECT_EQ(u32_at(b, 2782), 0xE0u);
    EXPECT_EQ(u32_at(b, 2782 + 131068), 0xEFu);
    EXPECT_EQ(u32_at(b, 133866), fbits(6.0f));
    EXPECT_EQ(u32_at(b, 133870), 0xF0u);
}

TEST(CxuState, SavedAndLoadedContinuesIdentically) {
    const words tables_words = [] {
        words t(64, 0);
        t[40] = 16; // block 8: records from word 16
        return t;
    }();
    cxu_rig a;
    a.set_tables(tables_words);
    busy_session(a);
    const std::vector<u8> state = saved(a.sim);

    cxu_rig b;
    b.set_tables(tables_words);
    // These calls give b a state of its own, which the load has to replace completely.
    b.call(16);
    b.call(89, {0, 0, 0, 9});
    state_reader r(state);
    b.sim.load(r);
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r.at_end());
    EXPECT_EQ(saved(b.sim), state);
    EXPECT_EQ(b.sim.push_pc, 0x00FFEE00u);
    EXPECT_EQ(b.sim.port_regs, a.sim.port_regs);
    EXPECT_EQ(b.sim.spare, a.sim.spare);

    for (cxu_rig* rig : {&a, &b}) more_calls(*rig);
    EXPECT_EQ(saved(a.sim), saved(b.sim));
    for (cxu_rig* rig : {&a, &b}) finish_calls(*rig);
    const words out_a = a.results();
    // Nothing was popped before this, so the 45 words include any that busy_session queued; b can
    // have those only from the loaded record.
    EXPECT_EQ(out_a.size(), 4u + 6u + 3u + 2u + 12u + 12u + 1u + 1u + 1u + 3u);
    EXPECT_EQ(b.results(), out_a);
    // Both output queues have been drained by now, so this compares what the calls left in the
    // rest of the state.
    EXPECT_EQ(saved(a.sim), saved(b.sim));
}

TEST(CxuState, BadStreamsAreRefused) {
    cxu_rig rig;
    rig.call(5);
    const std::vector<u8> good = saved(rig.sim);

    std::vector<u8> deep = good;
    // Offset 2664 is the low byte of the stack depth, and the stack holds 32 entries, so 33 is the
    // first invalid value.
    deep[2664] = 33;
    std::vector<u8> short_stream(good.begin(), good.end() - 1);
    std::vector<u8> huge_queue = good;
    // The first queue's 8-byte count becomes all ones, far more words than the stream holds.
    std::memset(huge_queue.data() + 36, 0xFF, 8);

    const struct {
        const char* what;
        const std::vector<u8>& bytes;
    } cases[] = {{"stack depth 33", deep}, {"one byte short", short_stream}, {"queue count past the end", huge_queue}};
    for (const auto& c : cases) {
        cxu_rig other;
        state_reader r(c.bytes);
        other.sim.load(r);
        EXPECT_FALSE(r.ok()) << c.what;
        // Even a refused load must leave a depth that fits the stack.
        EXPECT_LE(other.sim.depth, 32u) << c.what;
        EXPECT_STREQ(r.label(), "cxu simulation") << c.what;
    }
}

} // namespace
