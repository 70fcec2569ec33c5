// Table reads and the ground lookup over a synthetic table ROM; built at -O0
// as well.

#include <gtest/gtest.h>

#include <limits>

#include "cxu_rig.h"

namespace {

using words = std::vector<u32>;

// A quadrilateral record: four corners (x, y, z), the centre, the attribute.
words quad(std::initializer_list<f32> corners_and_centre, u32 attribute) {
    words r;
    for (f32 v : corners_and_centre) r.push_back(fbits(v));
    r.push_back(attribute);
    return r;
}

// Block 8: list base 200 (word 24), records from 64 (word 40).
// Block 0: records from 250 (word 32), running past the end of the table.
// With R = 0 (a block out of range) record 0 is words 0 to 15.
words make_tables() {
    words t(256, 0);
    for (u32 i = 0; i < 16; ++i) t[i] = 0x1000 + i;
    t[24] = 200;
    t[32] = 250;
    t[40] = 64;
    for (u32 i = 48; i < 64; ++i) t[i] = 0x3000 + i;
    const words records[] = {
        quad({99, 7, 99, 101, 7, 99, 101, 7, 101, 99, 7, 101, 100, 7, 100}, 0xA0), // far away, at 7
        quad({-1, 1, -1, 1, 1, -1, 1, 1, 1, -1, 1, 1, 0, 1, 0}, 0xA1),             // flat at 1
        quad({-1, 5, -1, 1, 5, -1, 1, 5, 1, -1, 5, 1, 0, 5, 0}, 0xA2),             // flat at 5
        quad({0, 0, 0, 4, 2, 0, 4, 3, 4, 0, 1, 4, 2, 1.5f, 2}, 0xA3),              // sloped
        quad({-1, 1, -1, 1, 1, -1, 1, 1, 1, -1, 1, 1, 0, 1, 0}, 0xA4),             // record 1 again
    };
    for (u32 k = 0; k < 5; ++k) std::copy(records[k].begin(), records[k].end(), t.begin() + 64 + 16 * k);
    const u32 lists[][4] = {
        {0, 2, 1, 2},                  // list 0: records 1 and 2
        {10, 0},                       // list 10: empty
        {20, 1, 3},                    // list 20: the slope
        {30, 2, 1, 4},                 // list 30: two records at the same height
        {35, 0xFFFFFFFF},              // list 35: a negative count
        {40, 0x7FFFFFFF, 1, 1},        // list 40: a count running far past the table
    };
    for (const auto& l : lists) {
        t[200 + l[0]] = l[1];
        for (u32 j = 2; j < 4 && l[j]; ++j) t[200 + l[0] + j - 1] = l[j];
    }
    t[243] = 1; // list 40: three entries of record 1, then zeros: record 0
    for (u32 i = 250; i < 256; ++i) t[i] = 0x2000 + i;
    return t;
}

struct table_rig : cxu_rig {
    table_rig() { set_tables(make_tables()); }
};

TEST(CxuTables, RecordReads) {
    const words t = make_tables();
    const auto span_of = [&](u32 from, u32 n) { return words(t.begin() + from, t.begin() + from + n); };
    struct {
        const char* what;
        u32 block, opcode, index;
        words expect;
    } const cases[] = {
        {"corners of record 1", 8, 24, 1, span_of(80, 12)},
        {"centre of record 3", 8, 44, 3, {fbits(2), fbits(1.5f), fbits(2)}},
        {"attribute: only the low 16 bits of the index", 8, 48, 0x00010002, {0xA2}},
        {"a negative index wraps in 32 bits", 8, 24, 0xFFFFFFFF, span_of(48, 12)},
        {"16 x index past 2^31 is out of range", 8, 24, 0x08000000, words(12, 0)},
        {"words past the end read as 0", 0, 24, 0,
         {0x20FA, 0x20FB, 0x20FC, 0x20FD, 0x20FE, 0x20FF, 0, 0, 0, 0, 0, 0}},
        {"a block out of range has records from word 0", 0xFFFFFFD8, 24, 0, span_of(0, 12)},
        {"its attribute", 0xFFFFFFD8, 48, 0, {0x100F}},
    };
    for (const auto& c : cases) {
        table_rig rig;
        rig.call(13, {c.block});
        rig.call(c.opcode, {c.index});
        EXPECT_EQ(rig.results(), c.expect) << c.what;
    }
}

TEST(CxuTables, GroundLookup) {
    constexpr f32 nan_value = std::numeric_limits<f32>::quiet_NaN();
    struct {
        const char* what;
        f32 y0;
        u32 list;
        f32 x, z;
        words expect; // RAM words 0, 1, 2
    } const cases[] = {
        {"heights 1 and 5, y0 = 4: 5 is nearer", 4.0f, 0, 0.25f, 0.5f, {0, fbits(5), 1 + 2}},
        {"y0 = 2: 1 is nearer", 2.0f, 0, 0.25f, 0.5f, {0, fbits(1), 0 + 1}},
        {"sloped record", 0.0f, 20, 0.7f, 0.2f, {0, 0x3ECCCCD0, 0 + 3}},
        {"equal distances: the first stays", 0.0f, 30, 0.25f, 0.5f, {0, fbits(1), 0 + 1}},
        {"outside every quadrilateral", 0.0f, 0, 10.0f, 10.0f, {0, 0, 0}},
        {"empty list", 0.0f, 10, 0.25f, 0.5f, {0, 0, 0}},
        {"negative count", 0.0f, 35, 0.25f, 0.5f, {0, 0, 0}},
        {"list out of range", 0.0f, 100000, 0.25f, 0.5f, {0, 0, 0}},
        {"a NaN distance is kept by the first hit", nan_value, 0, 0.25f, 0.5f, {0, fbits(1), 0 + 1}},
        {"a count past the table: record 0 from entry 3 on", 0.0f, 40, 100.5f, 100.5f, {0, fbits(7), 3 + 0}},
    };
    for (const auto& c : cases) {
        table_rig rig;
        rig.sim.ram[0] = rig.sim.ram[1] = rig.sim.ram[2] = 0xCCCCCCCC;
        rig.call(13, {8});
        rig.call(54, {fbits(c.y0), c.list, fbits(c.x), fbits(c.z)});
        EXPECT_TRUE(rig.results().empty()) << c.what;
        EXPECT_EQ(words(rig.sim.ram.begin(), rig.sim.ram.begin() + 3), c.expect) << c.what;
    }
}

TEST(CxuTables, NoTablesAtAll) {
    cxu_rig rig;
    rig.call(13, {8});
    rig.call(24, {1});
    rig.call(54, {fbits(1.0f), 0, 0, 0});
    EXPECT_EQ(rig.results(), words(12, 0));
    EXPECT_EQ(words(rig.sim.ram.begin(), rig.sim.ram.begin() + 3), words(3, 0));
}

} // namespace
