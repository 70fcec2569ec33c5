// The fighter looks' two sections of the save state: present only with the
// looks on, the program image's slice, and the maps, sets and lists.
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "board_state_support.h"
#include "core/looks/looks_fixture.h"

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
    /// A board on the looks fixture's images, whose catalogue holds the game's records.
    static std::unique_ptr<kestrel> catalogued_board() {
        static const looks_fixture::built images = looks_fixture::build();
        auto board = looks_fixture::make_board(images);
        board->looks_on = true;
        return board;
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
    // Boards with a catalogue of the game's records: held values name its records.
    auto from = catalogued_board();
    kestrel& k = *from;
    k.frame_counter = 500;
    k.maincpu[kestrel::rom_top_offset + 5] = 0x42;
    k.look_random_state = 0x12345678;
    k.look_assignment = {kestrel::assigned_look{1, 0}, kestrel::assigned_look{3, -2}};
    k.select_seen = true;
    k.looks_applied = true;
    k.opponents_pending = true;
    k.run_tracking = true;
    k.player_look_records = {0xFD4F99, 0xFD3F6F};
    k.player_records = {1, 2};
    k.last_player_records = {3, 4};
    k.preset_records = {0xFD33AF, 0xFD4843};
    k.row_key_overrides = {0x0B, 0x19};
    k.param_preset = 4;
    k.saved_kind_value = 0x7E;
    k.preset_row = 6;
    k.last_at_select = true;
    k.idle_frames = 77;
    k.last_dominance = -0.25f;
    k.last_head_is_torso = true;
    k.select_frame = 450;
    k.look_names = {{3, "ABC"}, {0x80000000, ""}};
    k.preset_names = {{0xFD4F99, "OKET"}};
    k.held_values = {{kestrel_looks::orvek_second, 0xDEADBEEF}};
    k.look_row_tables = {{5, 0xFD9000}};
    k.look_lean_choice = {{5, 0.5f}};
    k.look_moves_origin = {{5, 0xFC7900}};
    k.look_outfit_theme = {{5, 7}};
    k.look_kinds = {{5, 9}};
    k.look_specials = {{1, {1, 2, 3, 4, 5, 6}}};
    k.record_assignments = {{2, {3, 7}}, {4, {-1, 32768}}};
    k.look_outfit_shift = {{5, 0.998f}};
    k.model_lists = {{kestrel_looks::orvek_second, {1, 2, 3}}, {kestrel_looks::orvek_first, {}}};
    k.met_records = {0xFD0009, 0xFDFFFF, 0xFD0000};
    k.saved_pointer_table = {1, 0x50, 0xAC, 0xFD, 0x00, 0xFF};
    k.chain_roots = {{0x4C, {{1.5f, -2.0f, 3.0f, 1.0f}, {0.0f, 0.0f, -0.0f, 0.0f}}}, {0x9C, {}}};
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
    k.opponent_archive = {{0xFD3F6F, full}, {0xFD4F99, kestrel::saved_look{}}};
    const std::vector<u8> bytes = save(k);

    auto to = catalogued_board();
    ASSERT_TRUE(load(*to, bytes).ok);
    EXPECT_EQ(save(*to), bytes);
    EXPECT_EQ(to->maincpu[kestrel::rom_top_offset + 5], 0x42);
    EXPECT_EQ(to->look_random_state, k.look_random_state);
    EXPECT_EQ(to->look_assignment, k.look_assignment);
    EXPECT_TRUE(to->select_seen && to->looks_applied && to->opponents_pending && to->run_tracking);
    EXPECT_EQ(to->player_look_records, k.player_look_records);
    EXPECT_EQ(to->player_records, k.player_records);
    EXPECT_EQ(to->last_player_records, k.last_player_records);
    EXPECT_EQ(to->preset_records, k.preset_records);
    EXPECT_EQ(to->row_key_overrides, k.row_key_overrides);
    EXPECT_EQ(to->param_preset, 4);
    EXPECT_EQ(to->saved_kind_value, 0x7E);
    EXPECT_EQ(to->preset_row, 6);
    EXPECT_TRUE(to->last_at_select && to->last_head_is_torso);
    EXPECT_EQ(to->idle_frames, 77);
    EXPECT_EQ(to->last_dominance, -0.25f);
    EXPECT_EQ(to->select_frame, 450);
    EXPECT_EQ(to->look_names, k.look_names);
    EXPECT_EQ(to->preset_names, k.preset_names);
    EXPECT_EQ(to->held_values, k.held_values);
    EXPECT_EQ(to->look_row_tables, k.look_row_tables);
    EXPECT_EQ(to->look_lean_choice, k.look_lean_choice);
    EXPECT_EQ(to->look_moves_origin, k.look_moves_origin);
    EXPECT_EQ(to->look_outfit_theme, k.look_outfit_theme);
    EXPECT_EQ(to->look_kinds, k.look_kinds);
    EXPECT_EQ(to->look_specials, k.look_specials);
    EXPECT_EQ(to->record_assignments, k.record_assignments);
    EXPECT_EQ(to->look_outfit_shift, k.look_outfit_shift);
    EXPECT_EQ(to->model_lists, k.model_lists);
    EXPECT_EQ(to->met_records, k.met_records);
    EXPECT_EQ(to->saved_pointer_table, k.saved_pointer_table);
    EXPECT_EQ(to->chain_roots, k.chain_roots);
    EXPECT_EQ(to->opponent_archive, k.opponent_archive);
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


TEST_F(StateLooks, ValuesTheLooksIndexLoopOrWriteWithAreRefusedOutsideTheirRanges) {
    using kestrel_looks::orvek_first;
    using kestrel_looks::orvek_second;
    static constexpr f32 inf = std::numeric_limits<f32>::infinity();
    static constexpr f32 nan = std::numeric_limits<f32>::quiet_NaN();
    static constexpr u32 qem = 0xFD2F45;  // a record of the catalogue, not Orvek's
    kestrel::saved_look archived;
    archived.lean_choice = inf;
    const struct {
        const char* member;  ///< the member the refusal names; null: the state is taken
        std::function<void(kestrel&)> set;
    } cases[] = {
        // The lean choice picks a tint row; the outfit shift turns hues: fractions 0 to 0.999.
        {nullptr, [](kestrel& k) { k.look_lean_choice = {{orvek_second, 0.0f}, {orvek_first, 0.999f}}; }},
        {"look_lean_choice", [](kestrel& k) { k.look_lean_choice = {{orvek_second, inf}}; }},
        {"look_lean_choice", [](kestrel& k) { k.look_lean_choice = {{orvek_second, 1e12f}}; }},
        {"look_lean_choice", [](kestrel& k) { k.look_lean_choice = {{orvek_second, nan}}; }},
        {"look_lean_choice", [](kestrel& k) { k.look_lean_choice = {{orvek_second, 1.0f}}; }},
        {"look_lean_choice", [](kestrel& k) { k.look_lean_choice = {{orvek_second, -0.001f}}; }},
        {nullptr, [](kestrel& k) { k.look_outfit_shift = {{orvek_second, 0.999f}}; }},
        {"look_outfit_shift", [](kestrel& k) { k.look_outfit_shift = {{orvek_second, nan}}; }},
        {"look_outfit_shift", [](kestrel& k) { k.look_outfit_shift = {{orvek_second, -inf}}; }},
        // The archive keeps Orvek's records, their extras put back as they are.
        {"opponent_archive", [&](kestrel& k) { k.opponent_archive = {{orvek_first, archived}}; }},
        {"opponent_archive", [](kestrel& k) { k.opponent_archive = {{qem, kestrel::saved_look{}}}; }},
        // A held value goes back into its record: only the catalogue's records.
        {nullptr, [](kestrel& k) { k.held_values = {{orvek_second, 0xFC1234}, {qem, 1}}; }},
        {"held_values", [](kestrel& k) { k.held_values = {{0x123, 0xFC1234}}; }},
        {"held_values", [](kestrel& k) { k.held_values = {{orvek_second + 1, 0xFC1234}}; }},
        {"held_values", [](kestrel& k) { k.held_values = {{0xFFFFFFFC, 0xFC1234}}; }},
        // A player's look record is read and put back whole: Orvek's or none.
        {nullptr, [](kestrel& k) { k.player_look_records = {orvek_first, 0}; }},
        {"player_look_records", [](kestrel& k) { k.player_look_records = {0, qem}; }},
        // The idle count goes up by one a frame up to the run's end.
        {nullptr, [](kestrel& k) { k.idle_frames = 120; }},
        {"idle_frames", [](kestrel& k) { k.idle_frames = 121; }},
        {"idle_frames", [](kestrel& k) { k.idle_frames = std::numeric_limits<s32>::max(); }},
        {"idle_frames", [](kestrel& k) { k.idle_frames = -1; }},
        // Model lists are looped over every frame at the select screen.
        {nullptr, [](kestrel& k) { k.model_lists = {{orvek_first, std::vector<u32>(509, 7)}, {orvek_second, {1}}}; }},
        {"model_lists", [](kestrel& k) { k.model_lists = {{orvek_first, std::vector<u32>(510, 7)}}; }},
        {"model_lists", [](kestrel& k) { k.model_lists = {{qem, {1}}}; }},
        // The pointer table is walked row by row, every frame.
        {nullptr, [](kestrel& k) { k.saved_pointer_table = looks_fixture::pointer_table_rows(14); }},
        {nullptr, [](kestrel& k) { k.saved_pointer_table = looks_fixture::pointer_table_rows(0); }},
        {"saved_pointer_table", [](kestrel& k) { k.saved_pointer_table = looks_fixture::pointer_table_rows(15); }},
        {"saved_pointer_table", [](kestrel& k) { k.saved_pointer_table = {1, 2}; }},
        {"saved_pointer_table", [&](kestrel& k) {
             k.saved_pointer_table = looks_fixture::pointer_table_rows(2);
             k.saved_pointer_table[5] = 0xFF;  // the second row keyed as the end
         }},
        {"saved_pointer_table", [&](kestrel& k) {
             k.saved_pointer_table = looks_fixture::pointer_table_rows(1);
             k.saved_pointer_table.back() = 0;  // no end
         }},
        // Opponents met are the game's records.
        {nullptr, [](kestrel& k) { k.met_records = {qem, 0xFDFFFF}; }},
        {"met_records", [](kestrel& k) { k.met_records = {qem, 0xFFFFFFFF}; }},
    };
    auto to = catalogued_board();
    for (const auto& c : cases) {
        auto from = catalogued_board();
        c.set(*from);
        const std::vector<u8> bytes = save(*from);
        SCOPED_TRACE(c.member ? c.member : "taken");
        const load_result r = load(*to, bytes);
        if (c.member == nullptr) {
            EXPECT_TRUE(r.ok) << r.log;
            EXPECT_EQ(save(*to), bytes);
            continue;
        }
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.log, std::string("kestrel: a state's value out of range (") + c.member + ")\n" +
                             not_taken("refused", "random fighter"));
    }
}

} // namespace
} // namespace board_test
