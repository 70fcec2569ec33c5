// The looks' outer switch: what switching off leaves in the image, and what
// forgetting the looks keeps.

#include <gtest/gtest.h>

#include <algorithm>

#include "core/looks/switching.h"
#include "rom_tables_fixture.h"

namespace {

using namespace looks_fixture;

constexpr u32 area = 0xF80000;
// The first address past the area, so the area is 0x40000 bytes and an image of exactly this size
// holds all of it.
constexpr u32 area_end = 0xFC0000;
// Lies beyond the area, so it is restored on its own and needs a longer image than the clearing
// does.
constexpr u32 kind_byte_at = 0xFD0524;

// Clearing needs the looks off, the code patches out and an image that holds the whole area.
// Putting the kind byte back also needs a saved value and an image that reaches it.
TEST(LooksSwitching, SwitchingOffClearsTheLooksAreaOnlyWithoutTheCodePatches) {
    struct case_ {
        const char* what;
        bool on, patched;
        s32 saved_kind;
        u64 rom_size;
        bool area_cleared, kind_back;
    };
    // A saved kind of -1 means none was taken. The sizes sit on both sides of each limit: 0xFBFFFF
    // is one byte short of the area, which is then left alone and not cleared in part.
    const case_ cases[] = {
        {"off, patches out", false, false, 0x42, 0x1000000, true, true},
        {"off, patches out, no kind byte taken", false, false, -1, 0x1000000, true, false},
        {"off, patches in", false, true, 0x42, 0x1000000, false, false},
        {"on", true, false, 0x42, 0x1000000, false, false},
        {"image ends in the area", false, false, 0x42, 0xFBFFFF, false, false},
        {"image ends just past the area", false, false, 0x42, 0xFC0000, true, false},
        {"image holds the kind byte", false, false, 0x42, kind_byte_at + 1, true, true},
        {"image ends at the kind byte", false, false, 0x42, kind_byte_at, true, false},
    };
    for (const case_& k : cases) {
        std::vector<u8> rom(k.rom_size);
        // The pattern runs through all 256 byte values, so the area is not 0xFF beforehand. At the
        // kind byte it gives 0x24 * 7 + 3 = 0xFF, which cannot pass for the restored 0x42.
        for (std::size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<u8>(i * 7 + 3);
        harness h(rom);
        h.state.code_patched = k.patched;
        h.state.saved_kind_value = k.saved_kind;
        kestrel_looks::set_switches(h.state, k.on, true, true);
        // Has to follow set_switches, because the clearing goes by the state the switches leave.
        kestrel_looks::clear_looks_area(h.ctx());
        // The size is tested first, since the iterators would run past the end of a shorter image.
        const bool all_ff = rom.size() >= area_end && std::all_of(h.rom.begin() + area, h.rom.begin() + area_end,
                                                                  [](u8 b) { return b == 0xFF; });
        EXPECT_EQ(all_ff, k.area_cleared) << k.what;
        if (rom.size() > kind_byte_at) {
            EXPECT_EQ(h.rom[kind_byte_at] == 0x42, k.kind_back) << k.what;
        }
        // Nothing else changes.
        for (std::size_t i = 0; i < rom.size(); ++i) {
            const bool in_area = k.area_cleared && i >= area && i < area_end;
            const bool kind = k.kind_back && i == kind_byte_at;
            if (!in_area && !kind && h.rom[i] != rom[i]) {
                ADD_FAILURE() << k.what << ": byte " << std::hex << i << " changed";
                // One report per case is enough; without the break a wrong clear could report
                // thousands of bytes.
                break;
            }
        }
    }
}

TEST(LooksSwitching, TheSwitchesFollowTheMainOne) {
    kestrel_looks::looks_state s;
    s.select_seen = true;
    // Mixing and opponents are asked for, yet both stay off because the main switch is off.
    // Switching off also forgets that the select screen was seen.
    kestrel_looks::set_switches(s, false, true, true);
    EXPECT_FALSE(s.looks_on);
    EXPECT_FALSE(s.looks_mix) << "mixing only while on";
    EXPECT_FALSE(s.opponent_looks);
    EXPECT_FALSE(s.select_seen);
    // With the main switch on, the other two are taken as given, independently of each other.
    kestrel_looks::set_switches(s, true, false, true);
    EXPECT_TRUE(s.looks_on);
    EXPECT_FALSE(s.looks_mix);
    EXPECT_TRUE(s.opponent_looks);
}

TEST(LooksSwitching, OnTheBoardTheClearedAreaReachesNativeCode) {
    const table_set f = build_tables();
    auto board = make_board(f.b);
    board->saved_kind_value = 0x42;
    std::vector<std::pair<u32, u32>> notified;
    // Collects the address ranges the board reports as changed. Both ends are inclusive, which is
    // how told() compares them.
    board->code_hook = [&](u32 from, u32 to) { notified.emplace_back(from, to); };
    const std::vector<u8> before = board->maincpu;
    board->set_looks_enabled(false, false, false);
    const auto told = [&](u32 a) {
        return std::any_of(notified.begin(), notified.end(), [&](const auto& r) { return r.first <= a && r.second >= a; });
    };
    // Every byte that changed reached native code.
    for (u32 a = area; a < area_end; ++a) {
        ASSERT_EQ(board->maincpu[a], 0xFF) << std::hex << a;
        // A byte that was 0xFF already has not changed, so no report is demanded for it.
        if (before[a] != 0xFF) {
            ASSERT_TRUE(told(a)) << std::hex << a;
        }
    }
    EXPECT_EQ(board->maincpu[kind_byte_at], 0x42);
    if (before[kind_byte_at] != 0x42) {
        EXPECT_TRUE(told(kind_byte_at));
    }

    // With the code patches in, switching off leaves the area to them.
    auto patched = make_board(f.b);
    // The patches must be in before the switch goes off. The whole image is then compared, so
    // neither the area nor the kind byte may move.
    ASSERT_TRUE(patched->patch_looks_code(true));
    const std::vector<u8> patched_image = patched->maincpu;
    patched->set_looks_enabled(false, false, false);
    EXPECT_EQ(patched->maincpu, patched_image);
}

TEST(LooksSwitching, ForgettingTheLooksKeepsTheNamedLooksAndTheRandomState) {
    const table_set f = build_tables();
    auto board = make_board(f.b);
    kestrel& b = *board;
    b.set_looks_enabled(true, true, true);
    ASSERT_FALSE(b.look_list().empty());
    // A fixed seed makes the draws repeatable.
    b.set_looks_seed(1234);
    b.named_look(kestrel_looks::orvek_first);
    // Without a name here, the check that looks_clear empties look_names would pass on a map that
    // was empty all along.
    ASSERT_FALSE(b.look_names.empty());
    // Copies taken before the clear, so the comparisons at the end do not read the very fields
    // under test.
    const std::map<std::string, s32> named = b.named_looks;
    const u32 random_state = b.look_random_state;
    const std::vector<u32> records = b.catalogue.records;

    // These fields are filled by hand with values other than their cleared ones, so one that
    // looks_clear forgot would be noticed.
    b.held_values[kestrel_looks::orvek_first] = 1;
    b.model_lists[kestrel_looks::orvek_first] = {1, 2};
    b.chain_roots[7] = {};
    b.met_records = {0xFD1000};
    b.built_records = {0xFD1000};
    b.opponent_archive[0xFD1000] = {};
    b.player_records = {1, 2};
    b.last_player_records = {3, 4};
    b.player_look_records = {kestrel_looks::orvek_second, kestrel_looks::orvek_first};
    b.run_tracking = b.select_seen = b.looks_applied = b.opponents_pending = b.last_at_select = true;
    b.last_head_is_torso = true;
    b.idle_frames = 9;
    b.select_frame = 40;
    b.last_dominance = 0.25f;

    b.looks_clear();
    EXPECT_TRUE(b.look_names.empty() && b.preset_names.empty() && b.record_assignments.empty());
    EXPECT_TRUE(b.look_lean_choice.empty() && b.look_outfit_shift.empty() && b.look_outfit_theme.empty());
    EXPECT_TRUE(b.look_moves_origin.empty() && b.look_row_tables.empty() && b.look_kinds.empty() &&
                b.look_specials.empty());
    EXPECT_TRUE(b.held_values.empty() && b.model_lists.empty() && b.chain_roots.empty());
    EXPECT_TRUE(b.met_records.empty() && b.built_records.empty() && b.opponent_archive.empty());
    EXPECT_EQ(b.player_records, (std::array<u32, 2>{}));
    EXPECT_EQ(b.last_player_records, (std::array<u32, 2>{}));
    EXPECT_EQ(b.player_look_records, (std::array<u32, 2>{}));
    EXPECT_FALSE(b.run_tracking || b.select_seen || b.looks_applied || b.opponents_pending || b.last_at_select ||
                 b.last_head_is_torso);
    EXPECT_EQ(b.idle_frames, 0);
    // The cleared value is -1 and not 0, just as last_dominance returns to 1.0 rather than to
    // zero.
    EXPECT_EQ(b.select_frame, -1);
    EXPECT_EQ(b.last_dominance, 1.0f);

    // Kept: the list is not built again, the draws go on, the switches stand.
    EXPECT_EQ(b.named_looks, named);
    EXPECT_TRUE(b.named_looks_built);
    EXPECT_EQ(b.look_random_state, random_state);
    EXPECT_EQ(b.catalogue.records, records);
    EXPECT_TRUE(b.looks_on && b.looks_mix && b.opponent_looks);
}

} // namespace
