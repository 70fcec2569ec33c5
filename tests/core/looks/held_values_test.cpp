// Held ROM values: while the game boots, the records carry the game's own
// moves tables and the looks' values wait in the board.

#include <gtest/gtest.h>

#include "core/looks/held_values.h"
#include "looks_fixture.h"
#include "scoped_env.h"

namespace {

using namespace looks_fixture;

constexpr u32 orvek_moves = moves_tables_base + moves_table_stride * 11;
constexpr u32 look_moves = 0xF81000;  // where a look's moves table would lie

/// Writes a look's moves pointer into a record, as a look build does.
void give_look(harness& h, u32 record, u32 moves) { store_le32(h.rom.data() + record + 4, moves); }

TEST(HeldValues, AHoldPutsTheGamesTablesBackAndKeepsTheFirstLookValue) {
    built b = build(compact());
    harness h(b);
    give_look(h, 0xFD4F99, look_moves);
    give_look(h, 0xFD3F6F, look_moves + 0x300);
    kestrel_looks::context c = h.ctx();
    kestrel_looks::hold_rom_values(c);
    EXPECT_EQ(h.state.held_values, (std::map<u32, u32>{{0xFD3F6F, look_moves + 0x300}, {0xFD4F99, look_moves}}))
        << "records whose word is the game's own are not entered";
    EXPECT_EQ(load_le32(h.rom.data() + 0xFD4F99 + 4), orvek_moves);
    EXPECT_EQ(load_le32(h.rom.data() + 0xFD3F6F + 4), orvek_moves);
    EXPECT_EQ(h.writer.writes, (std::vector<std::pair<u32, u32>>{{0xFD3F6F + 4, 0xFD3F6F + 8}, {0xFD4F99 + 4, 0xFD4F99 + 8}}))
        << "in ascending record order";

    // A second hold in the same window only writes the game's value again.
    give_look(h, 0xFD4F99, look_moves + 0x600);
    kestrel_looks::hold_rom_values(c);
    EXPECT_EQ(h.state.held_values.at(0xFD4F99), look_moves);
    EXPECT_EQ(load_le32(h.rom.data() + 0xFD4F99 + 4), orvek_moves);
}

TEST(HeldValues, TheHoldLogNamesTheRecordAndWhatWentBack) {
    scoped_env env("QK_HOLDLOG", "1");
    harness h(build(compact()));
    h.frame_counter = 1234;
    h.boot_frame = 1200;
    give_look(h, 0xFD4F99, look_moves);
    kestrel_looks::context c = h.ctx();
    ::testing::internal::CaptureStderr();
    kestrel_looks::hold_rom_values(c);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "HOLD fd4f99 frame 1234 boot 1200: f81000 held, fc9100 back\n");
    ::testing::internal::CaptureStderr();
    kestrel_looks::hold_rom_values(c);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "nothing to put back: no line";
}

TEST(HeldValues, OnlyAppliedLooksAreHeldAndOnlyWhileBooting) {
    const struct {
        const char* what;
        bool applied;
        u64 since_boot;
        const char* stance;  // QK_STANCE_QK
        bool held;
    } cases[] = {
        {"applied, at the reset", true, 0, nullptr, true},
        {"205 frames on", true, 205, nullptr, true},
        {"206 frames on", true, 206, nullptr, false},
        {"a boot stamp ahead of the counter", true, ~u64{0}, nullptr, false},
        {"not applied", false, 0, nullptr, false},
        {"QK_STANCE_QK", true, 0, "", false},
    };
    const built b = build(compact());
    for (const auto& t : cases) {
        SCOPED_TRACE(t.what);
        scoped_env env("QK_STANCE_QK", t.stance);
        harness h(b);
        h.state.looks_applied = t.applied;
        h.boot_frame = 5000;
        h.frame_counter = 5000 + t.since_boot;
        give_look(h, 0xFD4F99, look_moves);
        kestrel_looks::context c = h.ctx();
        kestrel_looks::hold_if_booting(c);
        EXPECT_EQ(h.state.held_values.size(), t.held ? 1u : 0u);
        EXPECT_EQ(load_le32(h.rom.data() + 0xFD4F99 + 4), t.held ? orvek_moves : look_moves);
    }
}

/// A board built from the fixture whose frames run no program.

void write_look(kestrel& b, u32 record, u32 moves) {
    u8 bytes[4];
    store_le32(bytes, moves);
    b.rewrite_program(record + 4, bytes);
}

TEST(HeldValues, AResetHoldsAndTheFrameAfterTheWindowReleases) {
    built fixture = build();
    auto b = quiet_board(fixture);
    std::vector<std::pair<u32, u32>> notified;
    b->code_hook = [&](u32 from, u32 to) { notified.emplace_back(from, to); };
    constexpr u64 F = 1000;
    b->looks_applied = true;
    write_look(*b, 0xFD4F99, look_moves);
    b->frame_counter = F;
    notified.clear();
    b->reset();
    EXPECT_EQ(b->boot_frame, static_cast<s64>(F));
    EXPECT_EQ(b->held_values, (std::map<u32, u32>{{0xFD4F99, look_moves}}));
    EXPECT_EQ(b->held_le32(0xFD4F99, 4), load_le32(b->maincpu.data() + 0xFD4F99 + 4));
    ASSERT_FALSE(notified.empty()) << "the hold goes through the program rewrite";
    EXPECT_GE(notified.front().first, 0xFD4F99u + 4);
    EXPECT_LE(notified.front().second, 0xFD4F99u + 8);

    // Up to F + 205 a look written again is held again; the first value stays.
    b->frame_counter = F + 205;
    write_look(*b, 0xFD3F6F, look_moves + 0x300);
    write_look(*b, 0xFD4F99, look_moves + 0x600);
    b->hold_if_booting();
    EXPECT_EQ(b->held_values, (std::map<u32, u32>{{0xFD3F6F, look_moves + 0x300}, {0xFD4F99, look_moves}}));
    b->run_frame();  // frame F + 205 ends: not yet past the window
    EXPECT_EQ(b->held_values.size(), 2u);
    EXPECT_EQ(load_le32(b->maincpu.data() + 0xFD4F99 + 4), orvek_moves);
    b->run_frame();  // frame F + 206 ends: the values go back
    EXPECT_TRUE(b->held_values.empty());
    EXPECT_EQ(load_le32(b->maincpu.data() + 0xFD4F99 + 4), look_moves);
    EXPECT_EQ(load_le32(b->maincpu.data() + 0xFD3F6F + 4), look_moves + 0x300);

    // A look written after the window is never held back.
    write_look(*b, 0xFD4F99, look_moves + 0x900);
    b->hold_if_booting();
    EXPECT_TRUE(b->held_values.empty());

    // A reset keeps what is held: the next window's end releases it.
    b->hold_rom_values();
    b->reset();
    EXPECT_EQ(b->held_values.at(0xFD4F99), look_moves + 0x900);
}

TEST(HeldValues, WithQkStanceQkTheLooksStayFromTheFirstFrame) {
    scoped_env env("QK_STANCE_QK", "1");
    auto b = quiet_board(build());
    b->looks_applied = true;
    write_look(*b, 0xFD4F99, look_moves);
    b->reset();
    b->run_frame();
    EXPECT_TRUE(b->held_values.empty());
    EXPECT_EQ(load_le32(b->maincpu.data() + 0xFD4F99 + 4), look_moves);
}

TEST(HeldValues, AResetEndsTheTrackedRun) {
    auto b = quiet_board(build(compact()));
    b->run_tracking = true;
    b->idle_frames = 50;
    b->met_records = {0xFD2F45};
    b->built_records = {0xFD2F45};
    b->opponent_archive[0xFD4F99].name = "ORVIN";
    b->held_values = {{0xFD4F99, look_moves}};
    b->reset();
    EXPECT_FALSE(b->run_tracking);
    EXPECT_EQ(b->idle_frames, 0);
    EXPECT_TRUE(b->met_records.empty() && b->built_records.empty() && b->opponent_archive.empty());
    EXPECT_EQ(b->held_values.size(), 1u) << "the held values stay";
}

} // namespace
