// A player's character models through the looks' table, and the pass over
// the game's object tasks: routine words, state bytes and chains.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/looks/object_tasks.h"
#include "core/looks/rom_tables.h"
#include "rom_tables_fixture.h"

namespace {

using namespace looks_fixture;
using kestrel_looks::task_read_row;
using kestrel_looks::task_took_row;
using kestrel_looks::task_with_chains;

/// A harness with the code patched and the looks' table written.
struct task_bench {
    explicit task_bench(const table_set& f) : h(f.b) {
        h.state.code_patched = true;
        h.state.looks_on = true;
        kestrel_looks::context c = h.ctx();
        kestrel_looks::write_model_records(c);
        set_player(h.ram_a, 0, 0xFD2F45, 0);
        set_player(h.ram_a, 1, 0xFD46CD, 1);
    }
    void pass() {
        kestrel_looks::context c = h.ctx();
        kestrel_looks::patch_object_tasks(c);
    }
    u32 word(u32 o) const { return load_le32(h.ram_a.data() + o); }
    harness h;
};

TEST(CharacterModels, ThePlayersRowsModels) {
    const table_set f = build_tables();
    task_bench t(f);
    kestrel_looks::context c = t.h.ctx();
    std::vector<u32> out;
    kestrel_looks::character_models(c, 0, out);
    EXPECT_EQ(out, f.t.row_models[0]);
    out.clear();
    kestrel_looks::character_models(c, 1, out);
    EXPECT_EQ(out, f.t.row_models[1]);
    out.clear();
    t.h.ram_a[0x6B4] = 13;  // a character without a row
    kestrel_looks::character_models(c, 0, out);
    EXPECT_TRUE(out.empty());
    t.h.state.code_patched = false;
    kestrel_looks::character_models(c, 1, out);
    EXPECT_TRUE(out.empty());
}

TEST(ObjectTasks, RoutineWordsAndStateBytes) {
    const table_set f = build_tables();
    struct task_case {
        const char* what;
        u32 routine;
        u32 pointer;
        bool second;
        u8 character;  // the task's player's character
        u32 routine_after;
        u8 state;
    };
    const u32 row0 = chain_row(0), row1 = chain_row(1);
    const task_case cases[] = {
        {"took a row: read it again", task_took_row, 0, false, 0, task_read_row, 0},
        {"player 2's row 0xFDAC50: state 2", task_took_row, row1, true, 1, task_read_row, 2},
        {"no row for the character: kept", task_took_row, 0, false, 13, task_took_row, 0},
        {"chains, the row changed", task_with_chains, row1, false, 0, task_read_row, 2},
        {"chains, the same row", task_with_chains, row0, false, 0, task_with_chains, 0},
        {"chains, no row and a pointer", task_with_chains, row0, false, 13, task_read_row, 0},
        {"chains, no row and none", task_with_chains, 0, false, 13, task_with_chains, 0},
        {"another routine", 0x00FFC49D, row1, false, 0, 0x00FFC49D, 0x77},
    };
    for (const task_case& tc : cases) {
        SCOPED_TRACE(tc.what);
        task_bench t(f);
        t.h.ram_a[0x6B4 + (tc.second ? 0x1800 : 0)] = tc.character;
        const u32 o = 0x3000;
        set_task(t.h.ram_a, o, tc.routine, tc.pointer, tc.second);
        t.pass();
        EXPECT_EQ(t.word(o), tc.routine_after);
        EXPECT_EQ(t.h.ram_a[o - 0x14], tc.state);
    }
    // A row with a pointer of 0 keeps a task's word; a row outside 0xFDxxxx is left alone.
    task_bench t(f);
    store_le32(t.h.rom.data() + kestrel_looks::looks_table + 1, 0);
    set_task(t.h.ram_a, 0x3000, task_took_row, 0);
    store_le32(t.h.rom.data() + kestrel_looks::looks_table + 6, 0x00123456);
    set_task(t.h.ram_a, 0x4000, task_with_chains, 0x00123456, true);
    set_point(t.h.ram_a, 0x4000, 1, {9, 9, 9}, {1, 1, 1});
    t.pass();
    EXPECT_EQ(t.word(0x3000), task_took_row);
    EXPECT_EQ(t.word(0x4000), task_with_chains);
    EXPECT_EQ(ramf(t.h.ram_a, 0x4000 + 0x32 + 24 + 16), 1.0f) << "no chain work";
    EXPECT_TRUE(t.h.state.chain_roots.empty());
}

TEST(ObjectTasks, Chains) {
    const table_set f = build_tables();
    const u32 o = 0x3000;
    const u32 row = chain_row(0);
    for (const bool second : {false, true}) {
        SCOPED_TRACE(second ? "mirrored" : "player 1");
        task_bench t(f);
        t.h.ram_a[0x6B4 + (second ? 0x1800 : 0)] = 0;
        std::vector<u8>& ram = t.h.ram_a;
        set_task(ram, o, task_with_chains, row, second);
        // Entry 0: three moving points; entry 1: one point at rest.
        set_point(ram, o, 0, {0, 0, 0}, {0, 0.5f, 0});
        set_point(ram, o, 1, {0.5f, 3.0f, 0}, {0, 0.5f, 0});
        set_point(ram, o, 2, {0.5f, -9.0f, 0}, {0, 0.5f, 0});
        set_point(ram, o, 3, {7, 7, 7});
        t.pass();
        const std::vector<kestrel::chain_root> first{{0, 0, 0, 0.0f}, {7, 7, 7, 1.0f}};
        ASSERT_EQ(t.h.state.chain_roots.at(o + 0x4C), first);
        EXPECT_EQ(ramf(ram, o + 0x32 + 24 + 16), 0.5f - 0.012f) << "above the droop line: slowed";
        EXPECT_EQ(ramf(ram, o + 0x32 + 48 + 16), 0.5f) << "below it: kept";

        // A small move while moving is no jump.
        set_point(ram, o, 0, {0.9f, 0, 0}, {0, 0.5f, 0});
        t.pass();
        EXPECT_EQ(ramf(ram, o + 0x32 + 24), 0.5f);

        // A jump: the chain takes the rest shape at the new root, mirrored for player 2's tasks.
        set_point(ram, o, 0, {5, 1, 2}, {0, 0.5f, 0});
        t.pass();
        const f32 s = second ? -1.0f : 1.0f;
        for (u32 j = 1; j < 3; ++j) {
            EXPECT_EQ(ramf(ram, o + 0x32 + 24 * j), rest_shape[j][0] * s + 5);
            EXPECT_EQ(ramf(ram, o + 0x32 + 24 * j + 4), rest_shape[j][1] + 1);
            EXPECT_EQ(ramf(ram, o + 0x32 + 24 * j + 8), rest_shape[j][2] * s + 2);
        }
        for (u32 j = 0; j < 3; ++j)
            for (u32 w = 12; w < 24; w += 4) EXPECT_EQ(load_le32(ram.data() + o + 0x32 + 24 * j + w), 0u);
        // The entry at rest never moves.
        for (u32 a = 0; a < 3; ++a) EXPECT_EQ(ramf(ram, o + 0x32 + 72 + 4 * a), 7.0f);
    }
}

TEST(ObjectTasks, RestingRootsAndBadChains) {
    table_set f = build_tables();
    const u32 o = 0x3000;
    const u32 row = chain_row(0);
    {
        // After resting, a move of more than 0.05 is a jump.
        task_bench t(f);
        std::vector<u8>& ram = t.h.ram_a;
        set_task(ram, o, task_with_chains, row);
        for (u32 j = 0; j < 4; ++j) set_point(ram, o, j, {0, -5, 0});
        t.pass();
        EXPECT_EQ(t.h.state.chain_roots.at(o + 0x4C)[0].rest, 1.0f);
        set_point(ram, o, 0, {0.06f, -5, 0}, {0, 0, 1});
        t.pass();
        EXPECT_EQ(ramf(ram, o + 0x32 + 24), rest_shape[1][0] + 0.06f);
    }
    {
        // NaN roots are no jump and no crash.
        task_bench t(f);
        std::vector<u8>& ram = t.h.ram_a;
        set_task(ram, o, task_with_chains, row);
        const f32 nan = std::numeric_limits<f32>::quiet_NaN();
        set_point(ram, o, 0, {nan, 0, 0}, {0, 1, 0});
        set_point(ram, o, 1, {3, 3, 3}, {0, 1, 0});
        t.pass();
        t.pass();
        EXPECT_EQ(ramf(ram, o + 0x32 + 24), 3.0f);
    }
    {
        // A point count of 0 stops the pass and keeps the last frame's roots.
        task_bench t(f);
        std::vector<u8>& ram = t.h.ram_a;
        set_task(ram, o, task_with_chains, row);
        set_point(ram, o, 0, {1, 1, 1}, {0, 1, 0});
        set_point(ram, o, 3, {4, 4, 4});
        t.pass();
        const auto roots = t.h.state.chain_roots;
        ASSERT_FALSE(roots.empty());
        t.h.rom[row + 0x4C + 0x0D] = 0;
        set_point(ram, o, 0, {2, 2, 2}, {0, 1, 0});
        t.pass();
        EXPECT_EQ(t.h.state.chain_roots, roots);
        // Counts that run past the row's 0x400 bytes stop it too.
        t.h.rom[row + 0x4C + 0x0D] = 60;
        t.pass();
        EXPECT_EQ(t.h.state.chain_roots, roots);
        t.h.rom[row + 0x4C + 0x0D] = 3;
        t.h.rom[row + 4] = 200;
        t.pass();
        EXPECT_EQ(t.h.state.chain_roots, roots);
    }
    {
        // A task near work RAM's end whose points would pass it stops the pass.
        task_bench t(f);
        t.h.rom[row + 0x4C + 0x0D] = 36;
        set_task(t.h.ram_a, 0xFDFE, task_with_chains, row);
        t.pass();
        EXPECT_TRUE(t.h.state.chain_roots.empty());
        // A work RAM shorter than 64 KiB skips the pass.
        t.h.ram_a.resize(0xFFFF);
        set_task(t.h.ram_a, 0x3000, task_took_row, 0);
        t.pass();
        EXPECT_EQ(t.word(0x3000), task_took_row);
    }
}

} // namespace
