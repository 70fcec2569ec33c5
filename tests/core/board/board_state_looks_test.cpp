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
    // Fifteen empty maps, sets and lists: a zero count each.
    EXPECT_EQ(list[11].offset, maps_at + 15 * 8);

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
    b.look_mode = {1, 3};
    b.looks.look_number = {7, -2};
    b.looks_hold = true;
    b.looks.flag6 = true;
    b.looks.value1 = {1, 2, 3, 4, 5, 6, 7, 8};
    b.looks.value10 = -0.25f;
    b.looks.preset_row = 6;
    b.param_preset = 4;
    b.select_start = 450;
    b.looks.text_map1 = {{3, "ABC"}, {0x80000000, ""}};
    b.held_rom_values = {{0x123, 0xDEADBEEF}};
    b.looks.map9 = {{1, {1, 2, 3, 4, 5, 6}}};
    b.looks.map10 = {{2, {7, 8}}};
    b.looks.list_map12 = {{5, {1, 2, 3}}, {6, {}}};
    b.looks.set13 = {9, 0xFFFFFFFF, 0};
    b.looks.bytes14 = {1, 0, 1};
    const std::vector<u8> bytes = save(b);

    auto to = looks_board();
    ASSERT_TRUE(load(*to, bytes).ok);
    EXPECT_EQ(save(*to), bytes);
    EXPECT_EQ(to->maincpu[kestrel::rom_top_offset + 5], 0x42);
    EXPECT_EQ(to->look_mode, b.look_mode);
    EXPECT_EQ(to->looks.look_number, b.looks.look_number);
    EXPECT_TRUE(to->looks_hold);
    EXPECT_EQ(to->looks.value10, -0.25f);
    EXPECT_EQ(to->select_start, 450);
    EXPECT_EQ(to->looks.text_map1, b.looks.text_map1);
    EXPECT_EQ(to->held_rom_values, b.held_rom_values);
    EXPECT_EQ(to->looks.map9, b.looks.map9);
    EXPECT_EQ(to->looks.map10, b.looks.map10);
    EXPECT_EQ(to->looks.list_map12, b.looks.list_map12);
    EXPECT_EQ(to->looks.set13, b.looks.set13);
    EXPECT_EQ(to->looks.bytes14, b.looks.bytes14);
}

TEST_F(StateLooks, KeysGoInUnsignedOrderAndTheFirstOfTwoEqualKeysWins) {
    b.looks.text_map1 = {{0x80000000, "B"}, {1, "A"}};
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
    EXPECT_EQ(to->looks.text_map1, (std::map<u32, std::string>{{1, "A"}}));
}

TEST_F(StateLooks, ANegativeStartAndANegativeAgeComeBackAsNever) {
    b.frame_counter = 100;
    b.select_start = -5;
    std::vector<u8> bytes = save(b);
    const u64 stamp_at = maps_at - 8;
    EXPECT_EQ(static_cast<s64>(load_le64(bytes.data() + stamp_at)), -1);
    for (int i = 0; i < 8; ++i) bytes[stamp_at + i] = static_cast<u8>(static_cast<u64>(-7) >> (8 * i));
    auto to = looks_board();
    to->select_start = 3;
    ASSERT_TRUE(load(*to, bytes).ok);
    EXPECT_EQ(to->select_start, -1);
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
        EXPECT_TRUE(to->looks.bytes14.empty());
    }
}

} // namespace
} // namespace board_test
