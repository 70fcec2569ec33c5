// The fighter looks' two sections of the save state: present only with the
// looks on, the program image's slice, and the maps, sets and lists.
#include <vector>

#include "board_fixture.h"
#include "board_state_support.h"

namespace board_test {
namespace {

constexpr u64 looks_start = 1116629 + 133874;  // after the simulation's section, empty FIFOs
constexpr u64 slice = 0x80000;

class StateLooks : public BoardTest {
protected:
    StateLooks() { b.looks_on = true; }
    std::unique_ptr<kestrel> looks_board() {
        auto to = make_board();
        to->looks_on = true;
        return to;
    }
    /// Offset of the looks' maps, after 88 bytes of fixed fields (the last the start frame's stamp).
    static constexpr u64 maps_at = looks_start + slice + 88;
};

TEST_F(StateLooks, TheLooksSectionsComeBeforeTheHostOnlyWithTheLooksOn) {
    const std::vector<state_section> list = sections_of(b);
    ASSERT_EQ(list.size(), 12u);
    EXPECT_STREQ(list[9].label, "random fighter: rom");
    EXPECT_EQ(list[9].offset, looks_start);
    EXPECT_STREQ(list[10].label, "random fighter");
    EXPECT_EQ(list[10].offset, looks_start + slice);
    EXPECT_STREQ(list[11].label, "host");
    // Sixteen empty maps, sets and lists: a zero count each.
    EXPECT_EQ(list[11].offset, maps_at + 16 * 8);

    // A short image has no slice, but the section's entry stays.
    auto short_image = make_board([](kestrel::regions& r) { r.maincpu.resize(0x800000); });
    short_image->looks_on = true;
    const std::vector<state_section> short_list = sections_of(*short_image);
    EXPECT_EQ(short_list[10].offset, short_list[9].offset);

    b.looks_on = false;
    auto off = make_board();
    EXPECT_FALSE(load(*off, save(*looks_board())).ok) << "looks on into looks off";
    EXPECT_FALSE(load(*looks_board(), save(*off)).ok) << "looks off into looks on";
}

TEST_F(StateLooks, EveryLooksMemberTravels) {
    b.frame_counter = 500;
    b.maincpu[kestrel::rom_top_offset + 5] = 0x42;
    b.look_random_state = 0x12345678;
    b.look_assignment = {kestrel::assigned_look{1, 0}, kestrel::assigned_look{3, -2}};
    b.select_seen = true;
    b.looks_applied = true;
    b.opponents_pending = true;
    b.run_tracking = true;
    b.player_look_records = {0xFD4F99, 0xFD3F6F};
    b.player_records = {1, 2};
    b.last_player_records = {3, 4};
    b.preset_records = {0xFD33AF, 0xFD4843};
    b.row_key_overrides = {0x0B, 0x19};
    b.param_preset = 4;
    b.saved_kind_value = 0x7E;
    b.preset_row = 6;
    b.last_at_select = true;
    b.idle_frames = 77;
    b.last_dominance = -0.25f;
    b.last_head_is_torso = true;
    b.select_frame = 450;
    b.look_names = {{3, "ABC"}, {0x80000000, ""}};
    b.preset_names = {{0xFD4F99, "OKET"}};
    b.held_values = {{0x123, 0xDEADBEEF}};
    b.look_row_tables = {{5, 0xFD9000}};
    b.look_lean_choice = {{5, 0.5f}};
    b.look_moves_origin = {{5, 0xFC7900}};
    b.look_outfit_theme = {{5, 7}};
    b.look_kinds = {{5, 9}};
    b.look_specials = {{1, {1, 2, 3, 4, 5, 6}}};
    b.record_assignments = {{2, {3, 7}}, {4, {-1, 32768}}};
    b.look_outfit_shift = {{5, 0.998f}};
    b.model_lists = {{5, {1, 2, 3}}, {6, {}}};
    b.met_records = {9, 0xFFFFFFFF, 0};
    b.saved_pointer_table = {1, 0, 1};
    b.chain_roots = {{0x4C, {{1.5f, -2.0f, 3.0f, 1.0f}, {0.0f, 0.0f, -0.0f, 0.0f}}}, {0x9C, {}}};
    kestrel::saved_look full;
    full.bytes[0] = 0xAA;
    full.bytes[373] = 0x55;
    full.name = "ORVIN";
    full.lean_choice = 0.25f;
    full.outfit_shift = 0.75f;
    full.outfit_theme = 5;
    full.moves_origin = 0xFC7000;
    full.row_table = 0xFD9160;
    full.kind = 11;
    full.specials = std::array<u8, 6>{0xFE, 0xFF, 0, 1, 2, 3};
    b.opponent_archive = {{0xFD3F6F, full}, {0xFD4F99, kestrel::saved_look{}}};
    const std::vector<u8> bytes = save(b);

    auto to = looks_board();
    ASSERT_TRUE(load(*to, bytes).ok);
    EXPECT_EQ(save(*to), bytes);
    EXPECT_EQ(to->maincpu[kestrel::rom_top_offset + 5], 0x42);
    EXPECT_EQ(to->look_random_state, b.look_random_state);
    EXPECT_EQ(to->look_assignment, b.look_assignment);
    EXPECT_TRUE(to->select_seen && to->looks_applied && to->opponents_pending && to->run_tracking);
    EXPECT_EQ(to->player_look_records, b.player_look_records);
    EXPECT_EQ(to->player_records, b.player_records);
    EXPECT_EQ(to->last_player_records, b.last_player_records);
    EXPECT_EQ(to->preset_records, b.preset_records);
    EXPECT_EQ(to->row_key_overrides, b.row_key_overrides);
    EXPECT_EQ(to->param_preset, 4);
    EXPECT_EQ(to->saved_kind_value, 0x7E);
    EXPECT_EQ(to->preset_row, 6);
    EXPECT_TRUE(to->last_at_select && to->last_head_is_torso);
    EXPECT_EQ(to->idle_frames, 77);
    EXPECT_EQ(to->last_dominance, -0.25f);
    EXPECT_EQ(to->select_frame, 450);
    EXPECT_EQ(to->look_names, b.look_names);
    EXPECT_EQ(to->preset_names, b.preset_names);
    EXPECT_EQ(to->held_values, b.held_values);
    EXPECT_EQ(to->look_row_tables, b.look_row_tables);
    EXPECT_EQ(to->look_lean_choice, b.look_lean_choice);
    EXPECT_EQ(to->look_moves_origin, b.look_moves_origin);
    EXPECT_EQ(to->look_outfit_theme, b.look_outfit_theme);
    EXPECT_EQ(to->look_kinds, b.look_kinds);
    EXPECT_EQ(to->look_specials, b.look_specials);
    EXPECT_EQ(to->record_assignments, b.record_assignments);
    EXPECT_EQ(to->look_outfit_shift, b.look_outfit_shift);
    EXPECT_EQ(to->model_lists, b.model_lists);
    EXPECT_EQ(to->met_records, b.met_records);
    EXPECT_EQ(to->saved_pointer_table, b.saved_pointer_table);
    EXPECT_EQ(to->chain_roots, b.chain_roots);
    EXPECT_EQ(to->opponent_archive, b.opponent_archive);
}

TEST_F(StateLooks, TheRowsKeepTheirWidthsAndOrder) {
    // The fixed fields as the stream lays them out, from the section's start.
    b.look_random_state = 0x01020304;
    b.look_assignment = {kestrel::assigned_look{1, 7}, kestrel::assigned_look{3, -2}};
    b.looks_applied = true;
    b.row_key_overrides = {0x0B, 0x19};
    b.saved_kind_value = -1;
    b.last_dominance = 1.0f;
    const std::vector<u8> bytes = save(b);
    const u8* p = bytes.data() + looks_start + slice;
    EXPECT_EQ(load_le32(p), 0x01020304u);
    EXPECT_EQ(load_le32(p + 4), 1u) << "both modes, then both values";
    EXPECT_EQ(load_le32(p + 8), 3u);
    EXPECT_EQ(load_le32(p + 12), 7u);
    EXPECT_EQ(load_le32(p + 16), 0xFFFFFFFEu);
    EXPECT_EQ(p[21], 1) << "the second flag: the looks are applied";
    EXPECT_EQ(load_le16(p + 56), 0x190B) << "the two keys as one u16, row 9's first";
    EXPECT_EQ(load_le32(p + 62), 0xFFFFFFFFu) << "the kind value not taken";
    EXPECT_EQ(load_le32(p + 75), 0x3F800000u) << "the dominance's bits";
}

TEST_F(StateLooks, ChainRootsComeInWholeEntries) {
    b.chain_roots = {{0x4C, {{1.0f, 2.0f, 3.0f, 0.0f}}}};
    std::vector<u8> bytes = save(b);
    // Rows 32 to 34 are empty: the roots' map follows their three counts.
    const u64 roots_at = maps_at + 11 * 8 + 3 * 8;
    ASSERT_EQ(load_le64(bytes.data() + roots_at), 1u);
    ASSERT_EQ(load_le64(bytes.data() + roots_at + 12), 4u) << "four words an entry";
    EXPECT_TRUE(load(*looks_board(), bytes).ok);

    // Three words are no whole entry: the state is refused.
    bytes[roots_at + 12] = 3;
    bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(roots_at + 20 + 12), bytes.begin() + static_cast<std::ptrdiff_t>(roots_at + 20 + 16));
    const load_result r = load(*looks_board(), bytes);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.log, not_taken("refused", "random fighter"));
}

TEST_F(StateLooks, KeysGoInUnsignedOrderAndTheFirstOfTwoEqualKeysWins) {
    b.look_names = {{0x80000000, "B"}, {1, "A"}};
    std::vector<u8> bytes = save(b);
    // count 2, key 1, length 1, "A", key 0x80000000, length 1, "B"
    EXPECT_EQ(load_le64(bytes.data() + maps_at), 2u);
    EXPECT_EQ(load_le32(bytes.data() + maps_at + 8), 1u);
    EXPECT_EQ(bytes[maps_at + 20], 'A');
    EXPECT_EQ(load_le32(bytes.data() + maps_at + 21), 0x80000000u);

    bytes[maps_at + 21] = 1; // the second key becomes 1 too
    bytes[maps_at + 24] = 0;
    auto to = looks_board();
    ASSERT_TRUE(load(*to, bytes).ok);
    EXPECT_EQ(to->look_names, (std::map<u32, std::string>{{1, "A"}}));
}

TEST_F(StateLooks, ANegativeStartAndANegativeAgeComeBackAsNever) {
    b.frame_counter = 100;
    b.select_frame = -5;
    std::vector<u8> bytes = save(b);
    const u64 stamp_at = maps_at - 8;
    EXPECT_EQ(static_cast<s64>(load_le64(bytes.data() + stamp_at)), -1);
    for (int i = 0; i < 8; ++i) bytes[stamp_at + i] = static_cast<u8>(static_cast<u64>(-7) >> (8 * i));
    auto to = looks_board();
    to->select_frame = 3;
    ASSERT_TRUE(load(*to, bytes).ok);
    EXPECT_EQ(to->select_frame, -1);
}

TEST_F(StateLooks, CountsBeyondTheBytesLeftAreRefusedWithoutAllocating) {
    const std::vector<u8> good = save(b);
    const struct {
        u64 at;     // the count's offset
        u64 count;
        bool ok;
    } cases[] = {
        {maps_at, 0x100001, false},                 // a map's entries run out of bytes
        {maps_at + 8 * 13, u64{1} << 40, true},     // a byte list above the bound reads as empty
        {maps_at + 8 * 13, 0xFFFFFF, false},        // within the bound but beyond the bytes left
        {maps_at + 8 * 12, ~u64{0}, false},         // a set
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at - maps_at);
        std::vector<u8> bytes = good;
        for (int i = 0; i < 8; ++i) bytes[c.at + i] = static_cast<u8>(c.count >> (8 * i));
        auto to = looks_board();
        const load_result r = load(*to, bytes);
        EXPECT_EQ(r.ok, c.ok) << r.log;
        if (!c.ok) {
            EXPECT_EQ(r.log, not_taken("refused", "random fighter"));
        }
        EXPECT_TRUE(to->saved_pointer_table.empty());
    }
}

} // namespace
} // namespace board_test
