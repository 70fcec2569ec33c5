// The board's save state: the header, every section at its offset and width
// in both coprocessor models, the round trip, and the refusals of bad input.
#include <algorithm>
#include <limits>
#include <vector>

#include "board_fixture.h"
#include "board_state_support.h"

namespace board_test {
namespace {

// These sizes hold with both FIFOs empty; each held word adds 4 bytes. The start is the glue
// section's 1116615 plus its 14 bytes. A whole state is then 1116629 + 133874 + 190 = 1250693
// bytes with the simulation, or 1152815 with the low-level model's 35996. Widening a field saved
// ahead of the coprocessor shifts these values and the literal offsets used in the tests below.
constexpr u64 cxu_start = 1116629;
constexpr u64 host_size = 190;
constexpr u64 sim_size = 133874;
constexpr u64 lle_size = 35996;

/// A board running the low-level coprocessor model on a program of zeros.
std::unique_ptr<kestrel> lle_board() {
    // Handing the board a coprocessor program is what selects the low-level model, so `lle` is set
    // on this board; without one, make_board gives the simulation.
    return make_board([](kestrel::regions& r) { r.cxu_program.assign(8192, 0); });
}

// Pins the stream layout byte for byte. The 16-byte header is four magic bytes, the version as a
// 32-bit 1, and the 64-bit frame counter, still 0 here.
TEST_F(BoardTest, TheHeaderAndTheSectionsSitAtFixedOffsets) {
    std::vector<u8> out;
    std::vector<state_section> list;
    b.save_state(out, &list);
    ASSERT_GE(out.size(), 16u);
    EXPECT_EQ(std::vector<u8>(out.begin(), out.begin() + 16),
              (std::vector<u8>{0x51, 0x4B, 0x31, 0x53, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    const std::vector<std::pair<std::string, u64>> want = {
        {"header", 0},           {"v60", 16},           {"ram", 302},
        {"display lists", 327998}, {"palette", 459106}, {"tiles", 524658},
        {"machine", 1114498},    {"cxu glue", 1116615}, {"cxu simulation", cxu_start},
        {"host", cxu_start + sim_size},
    };
    ASSERT_EQ(list.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(list[i].label, want[i].first);
        EXPECT_EQ(list[i].offset, want[i].second) << want[i].first;
    }
    EXPECT_EQ(out.size(), cxu_start + sim_size + host_size);
    // The simulation's two FIFOs follow its 36 bytes of port registers, empty.
    EXPECT_EQ(load_le64(out.data() + cxu_start + 36), 0u);
    EXPECT_EQ(load_le64(out.data() + cxu_start + 44), 0u);

    // The low-level model swaps in its own section at index 8 under another label. The sections
    // before it keep their offsets, and only the host section moves.
    auto lle = lle_board();
    const std::vector<state_section> lle_list = sections_of(*lle);
    ASSERT_EQ(lle_list.size(), want.size());
    EXPECT_STREQ(lle_list[8].label, "cxu");
    EXPECT_EQ(lle_list[8].offset, cxu_start);
    EXPECT_EQ(lle_list[9].offset, cxu_start + lle_size);
    EXPECT_EQ(save(*lle).size(), cxu_start + lle_size + host_size);
}

// Only the words add to the size, since each FIFO's 8-byte count is there even when it is empty:
// two words give 8 bytes, and the three spread over both low-level FIFOs give 12.
TEST_F(BoardTest, FifoWordsAddFourBytesEach) {
    const std::size_t empty = save(b).size();
    b.cxu.out.push(1);
    b.cxu.out.push(2);
    EXPECT_EQ(save(b).size(), empty + 8);

    auto lle = lle_board();
    const std::size_t lle_empty = save(*lle).size();
    lle->lle->fifo_in.push(7);
    lle->lle->fifo_out.push(8);
    lle->lle->fifo_out.push(9);
    EXPECT_EQ(save(*lle).size(), lle_empty + 12);
}

// Stamps are saved relative to the frame counter: at frame 250 a list written at 100 is stored as
// 150, and a boot frame of 240 as 10. The two list stamps are the last 16 bytes before the palette
// section. The reply delay at 2113 is 4 bytes wide, which gives the section's 2117 bytes.
TEST_F(BoardTest, TheMachineSectionHoldsItsFieldsInOrder) {
    b.frame_counter = 250;
    b.list_written = {-1, 100};
    b.boot_frame = 240;
    b.rom_bank = 0x1300000;
    b.irq_level = 5;
    b.sound_reply_delay = -2;
    const std::vector<u8> out = save(b);
    const std::vector<state_section> list = sections_of(b);
    const u64 lists_end = offset_of(list, "palette");
    EXPECT_EQ(static_cast<s64>(load_le64(out.data() + lists_end - 16)), -1) << "never stays never";
    EXPECT_EQ(static_cast<s64>(load_le64(out.data() + lists_end - 8)), 150) << "a stamp travels as its age";
    const u64 machine = offset_of(list, "machine");
    EXPECT_EQ(load_le32(out.data() + machine), 0x1300000u);
    EXPECT_EQ(load_le32(out.data() + machine + 2093), 5u) << "irq level";
    EXPECT_EQ(static_cast<s32>(load_le32(out.data() + machine + 2113)), -2) << "the reply delay ends the section";
    const u64 host = offset_of(list, "host");
    EXPECT_EQ(static_cast<s64>(load_le64(out.data() + host)), 10) << "the boot frame as its age";
}

TEST_F(BoardTest, EveryStampAgeSavesBackAsLoaded) {
    // Only -1 means "never" for the lists' stamps: any other age, negative
    // ones too, is a stamp that comes back as the same age. The boot frame is
    // always an age, at the ends of the 64-bit range too.
    struct stamp_case {
        u64 frame;
        s64 list_age;
        s64 list_stamp;  ///< what the age loads as
        s64 boot_age;
        s64 boot_frame;
    };
    constexpr s64 lowest = std::numeric_limits<s64>::min();
    constexpr s64 highest = std::numeric_limits<s64>::max();
    // Loading computes frame minus age in wrapping 64-bit arithmetic: 250 - (-7) = 257, and the
    // highest value minus the lowest wraps to -1. From frame 0 the lowest age gives the lowest
    // value again. An age of 251 at frame 250 lands on -1 for both kinds of stamp, but only the
    // list stamp then counts as "never".
    const stamp_case cases[] = {
        {250, -1, -1, 10, 240},
        {250, -7, 257, 0, 250},
        {250, 150, 100, -3, 253},
        {250, 251, -1, 251, -1},  // a stamp of -1 from an age is "never" again
        {250, 255, -5, 260, -10},
        {static_cast<u64>(highest), lowest, -1, lowest, -1},
        {static_cast<u64>(highest), 7, highest - 7, highest, 0},
        {0, lowest, lowest, highest, -highest},
    };
    for (const stamp_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "frame " << c.frame << " list age " << c.list_age << " boot age "
                                        << c.boot_age);
        std::vector<u8> bytes = save(b);
        const std::vector<state_section> list = sections_of(b);
        const u64 lists_end = offset_of(list, "palette");
        const u64 host = offset_of(list, "host");
        // The header's counter has to be patched along with the ages, because the loader turns
        // ages into stamps against the counter in the stream, not the one the board had.
        store_le64(bytes.data() + 8, c.frame);
        store_le64(bytes.data() + lists_end - 16, static_cast<u64>(c.list_age));
        store_le64(bytes.data() + lists_end - 8, static_cast<u64>(c.list_age));
        store_le64(bytes.data() + host, static_cast<u64>(c.boot_age));

        auto to = make_board();
        const load_result r = load(*to, bytes);
        ASSERT_TRUE(r.ok) << r.log;
        EXPECT_EQ(to->list_written[0], c.list_stamp);
        EXPECT_EQ(to->list_written[1], c.list_stamp);
        EXPECT_EQ(to->boot_frame, c.boot_frame);
        const std::vector<u8> again = save(*to);
        // The boot frame has no "never" value, so its age must survive even where the frame itself
        // came out as -1.
        EXPECT_EQ(static_cast<s64>(load_le64(again.data() + host)), c.boot_age);
        // An age that lands on -1 is "never", which saves as -1.
        if (c.list_stamp != -1 || c.list_age == -1) EXPECT_EQ(again, bytes);
        else EXPECT_EQ(static_cast<s64>(load_le64(again.data() + lists_end - 8)), -1);
    }
}

// When appending, section offsets count from the start of the vector, not of the state: the header
// sits at 5 and the next section at 5 + 16 = 21. The section list is replaced in either case, so
// the stale entry must be gone.
TEST_F(BoardTest, AppendedStatesFollowTheBytesAlreadyThere) {
    std::vector<u8> out{1, 2, 3, 4, 5};
    std::vector<state_section> list{{"stale", 99}};
    b.save_state(out, &list, true);
    EXPECT_EQ(std::vector<u8>(out.begin(), out.begin() + 5), (std::vector<u8>{1, 2, 3, 4, 5}));
    ASSERT_GE(list.size(), 2u);
    EXPECT_STREQ(list[0].label, "header");
    EXPECT_EQ(list[0].offset, 5u);
    EXPECT_EQ(list[1].offset, 21u);
    EXPECT_EQ(std::vector<u8>(out.begin() + 5, out.end()), save(b));

    b.save_state(out);
    EXPECT_EQ(out, save(b)) << "without append the vector is emptied first";
}

TEST_F(BoardTest, ALoadedStateSavesBackToItsOwnBytesInBothModels) {
    for (bool low_level : {false, true}) {
        SCOPED_TRACE(low_level);
        auto from = low_level ? lle_board() : make_board();
        scramble(*from, 7);
        const std::vector<u8> bytes = save(*from);
        // Saving must not disturb the board, or a host that saves every frame would change the
        // run.
        EXPECT_EQ(save(*from), bytes) << "saving twice gives the same bytes";

        auto to = low_level ? lle_board() : make_board();
        const load_result r = load(*to, bytes);
        ASSERT_TRUE(r.ok) << r.log;
        EXPECT_EQ(r.log, "");
        EXPECT_EQ(save(*to), bytes);
        // Equal bytes alone show that the stream survives the trip; comparing members shows that
        // the values reached the fields they came from.
        EXPECT_EQ(to->ram_b, from->ram_b);
        EXPECT_EQ(to->list_written, from->list_written);
        EXPECT_EQ(to->boot_frame, from->boot_frame);
        EXPECT_EQ(to->frame_counter, from->frame_counter);
    }
}

TEST_F(BoardTest, ASuccessfulLoadRederivesColoursAndMarksTheTilesChanged) {
    scramble(b, 3);
    const std::vector<u8> bytes = save(b);
    auto to = make_board();
    // These are set to the opposite of what a load must leave, so the checks below cannot pass on
    // a fresh board's defaults.
    to->cpu.m_stopped = true;
    to->tiles.full_refresh = false;
    const u64 changes = to->tiles.char_changes;
    ASSERT_TRUE(load(*to, bytes).ok);
    EXPECT_FALSE(to->cpu.m_stopped) << "a stopped processor runs again";
    EXPECT_TRUE(to->tiles.full_refresh);
    EXPECT_GT(to->tiles.char_changes, changes);
    // The scrambler fills palette RAM directly, which leaves the source board's own colours stale.
    // Writing each sampled word back over itself brings its colour up to date before the two
    // boards are compared.
    for (u32 i : {0u, 1u, 4000u, 8191u}) {
        b.palette_write(i, b.palette_ram[i], 0xFFFF); // the scrambled words' own colours
        EXPECT_EQ(to->palette_rgb[i], b.palette_rgb[i]) << i;
    }
}

// The first case is one byte short of the 16-byte header. The counter is set to 42 before every
// load, since it is the first value a loader would overwrite if it went on past a bad header.
// Unlike refusals in later sections, these log nothing.
TEST_F(BoardTest, BadHeadersAreRefusedSilentlyAndTouchNothing) {
    const std::vector<u8> good = save(b);
    std::vector<u8> wrong_magic = good;
    wrong_magic[3] = 'T';
    std::vector<u8> version_2 = good;
    version_2[4] = 2;
    for (const std::vector<u8>& bytes : {std::vector<u8>(good.begin(), good.begin() + 15), wrong_magic, version_2,
                                         std::vector<u8>{}}) {
        b.frame_counter = 42;
        const load_result r = load(b, bytes);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.log, "");
        EXPECT_EQ(b.frame_counter, 42u);
    }
}

TEST_F(BoardTest, AStreamEndingInsideASectionIsRefusedWithItsLabel) {
    scramble(b, 11);
    const std::vector<u8> good = save(b);
    const std::vector<state_section> list = sections_of(b);
    // Starts at 1 because a cut inside the header is refused without a message. Each cut gets a
    // fresh board, and `ends_with` leaves room for a more specific message ahead of the refusal.
    for (std::size_t i = 1; i < list.size(); ++i) {
        SCOPED_TRACE(list[i].label);
        // Cut one byte into the section, and one byte before its end.
        const u64 end = i + 1 < list.size() ? list[i + 1].offset : good.size();
        for (u64 cut : {list[i].offset + 1, end - 1}) {
            auto to = make_board();
            const load_result r = load(*to, std::vector<u8>(good.begin(), good.begin() + cut));
            EXPECT_FALSE(r.ok);
            EXPECT_TRUE(r.log.ends_with(not_taken("refused", list[i].label))) << r.log;
        }
    }
    // With nothing after the header, the first section fails at once, yet the counter has already
    // changed from 3. A refusal past the header therefore leaves the board partly loaded, not as
    // it was.
    auto to = make_board();
    to->frame_counter = 3;
    const load_result r = load(*to, std::vector<u8>(good.begin(), good.begin() + 16));
    EXPECT_EQ(r.log, not_taken("refused", "v60"));
    EXPECT_EQ(to->frame_counter, b.frame_counter) << "the header's counter is taken first";
}

// A single trailing byte makes the load fail, but only after every section has been read. The
// members hold the new values while the step that derives colours from them is skipped, so entry 5
// keeps a fresh board's 0.
TEST_F(BoardTest, ExtraBytesAreLeftOverButEverythingIsLoaded) {
    scramble(b, 5);
    std::vector<u8> bytes = save(b);
    bytes.push_back(0);
    auto to = make_board();
    const load_result r = load(*to, bytes);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.log, not_taken("bytes left over", "host"));
    EXPECT_EQ(to->ram_a, b.ram_a);
    EXPECT_TRUE(to->clock_held);
    EXPECT_EQ(to->palette_rgb[5], 0u) << "the colours are not re-derived";
}

// Each case patches one little-endian value at an edge of its range. The retry value 0x100 has a
// zero low byte, so it is caught only if the whole word is checked. The cycle count may run from
// -0x01000000 to 0x01000000; 0xFEFFFFFF is one below that as a signed number.
TEST_F(BoardTest, TheProcessorsValuesAreCheckedAfterItsSection) {
    const std::vector<u8> good = save(b);
    // Offsets in the stream: the flags at 288..291, the lines at 292 and 293,
    // the retry word at 294 and the cycle count at 298.
    const struct {
        std::size_t offset;
        int width;
        u32 value;
        bool accepted;
    } cases[] = {
        {288, 1, 8, true},  {288, 1, 2, false}, {288, 1, 1, true},  // carry: 0, 1, 8
        {289, 1, 4, true},  {289, 1, 2, false},                      // overflow: 0, 1, 4
        {290, 1, 2, true},  {290, 1, 4, false},                      // sign: 0, 1, 2
        {291, 1, 1, true},  {291, 1, 2, false},                      // zero
        {292, 1, 1, true},  {292, 1, 2, false},                      // irq line
        {293, 1, 1, true},  {293, 1, 2, false},                      // nmi line
        {294, 4, 1, true},  {294, 4, 0x100, false},                  // retry
        {298, 4, 0x01000000, true},  {298, 4, 0x01000001, false},    // cycles
        {298, 4, 0xFF000000, true},  {298, 4, 0xFEFFFFFF, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << " = " << c.value);
        std::vector<u8> bytes = good;
        for (int i = 0; i < c.width; ++i) bytes[c.offset + i] = static_cast<u8>(c.value >> (8 * i));
        const load_result r = load(b, bytes);
        EXPECT_EQ(r.ok, c.accepted) << r.log;
        if (!c.accepted) {
            EXPECT_EQ(r.log, not_taken("refused", "v60"));
        }
    }
}

TEST_F(BoardTest, ASetFlagIsWrittenAsOneInWhicheverFormTheProcessorHoldsIt) {
    // The interpreter keeps a flag a PSW write set as 8, 4 or 2, native code as
    // 1: the same machine must write the same bytes either way.
    std::vector<u8> plain;
    // The set pass comes first and leaves its bytes in `plain`; the clear pass then leaves the
    // board's flags at 0. The final comparison can therefore succeed only if the load itself set
    // the flags from the older forms.
    for (const u8 set : {u8{1}, u8{0}}) {
        b.cpu.m_flag_cy = set;
        b.cpu.m_flag_ov = set;
        b.cpu.m_flag_s = set;
        b.cpu.m_flag_z = set;
        const std::vector<u8> held_plain = save(b);
        // The zero flag has no second form to try: its PSW value is already 1.
        b.cpu.m_flag_cy = set ? 8 : 0;
        b.cpu.m_flag_ov = set ? 4 : 0;
        b.cpu.m_flag_s = set ? 2 : 0;
        EXPECT_EQ(save(b), held_plain);
        for (std::size_t at = 288; at < 292; ++at) EXPECT_EQ(held_plain[at], set) << at;
        if (set) plain = held_plain;
    }
    // The older forms still load, and save back plain.
    std::vector<u8> older = plain;
    older[288] = 8;
    older[289] = 4;
    older[290] = 2;
    ASSERT_TRUE(load(b, older).ok);
    EXPECT_EQ(save(b), plain);
}

TEST_F(BoardTest, ValuesOutOfRangeAreRefusedByTheirCheck) {
    scramble(b, 9);
    const std::vector<u8> good = save(b);
    const std::vector<state_section> list = sections_of(b);
    const u64 machine = offset_of(list, "machine");
    // Steps over the simulation's fields up to the depth: 36 bytes of port registers, each FIFO's
    // 8-byte count and its words, then the fixed blocks. The assertion below confirms the sum by
    // finding the 32 that the scrambler stored there.
    const u64 depth = offset_of(list, "cxu simulation") + 36 + 8 + 4 * b.cxu.in.size() + 8 +
                      4 * b.cxu.out.size() + 4 + 16 + 48 + 1536 + 1008;
    ASSERT_EQ(load_le32(good.data() + depth), 32u);
    const struct {
        u64 offset;
        int width;
        u64 value;
        // Otherwise the number the log gives for the check that failed, or -1 where the simulation
        // refuses the value and no such message appears. The numbered refusals name the host
        // section, the last one, although the values lie in the machine section.
        int line;  // 0: accepted
    } cases[] = {
        {machine, 4, 0x1700000, 0},  {machine, 4, 0x1000000, 0},   {machine, 4, 0x1800000, 189},
        {machine, 4, 0x0F00000, 189}, {machine, 4, 0x1080000, 189},
        {machine + 2093, 4, 7, 0},   {machine + 2093, 4, 8, 190},  {machine + 2093, 4, 0xFFFFFFFF, 190},
        {machine + 2097, 4, 0xFFFFFFFF, 0}, {machine + 2097, 4, 256, 191}, {machine + 2105, 4, 0xFFFFFFFE, 191},
        {machine + 2109, 4, 0x1000000, 0}, {machine + 2113, 4, 0xFEFFFFFF, 192},
        {machine + 2073, 8, u64{1} << 32, 0}, {machine + 2081, 8, (u64{1} << 32) + 1, 194},
        {machine + 2081, 8, ~(u64{1} << 32) + 1, 0}, {machine + 2073, 8, ~(u64{1} << 32), 194},
        {machine + 2057, 8, (u64{1} << 32) + 1, 195},
        {depth, 4, 33, -1},  // the simulation refuses it itself, before it is stored
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset - machine << " = " << c.value);
        std::vector<u8> bytes = good;
        for (int i = 0; i < c.width; ++i) bytes[c.offset + i] = static_cast<u8>(c.value >> (8 * i));
        auto to = make_board();
        const load_result r = load(*to, bytes);
        EXPECT_EQ(r.ok, c.line == 0) << r.log;
        if (c.line > 0) {
            EXPECT_EQ(r.log, "kestrel: a state's value out of range (line " + std::to_string(c.line) + ")\n" +
                                 not_taken("refused", "host"));
        }
        if (c.line < 0) {
            EXPECT_EQ(r.log, not_taken("refused", "cxu simulation"));
            EXPECT_LE(to->cxu.depth, 32u);
        }
    }
}

// The last byte of the stream is the clock flag. It is set to true on the target first, so reading
// false afterwards shows that the bad byte was stored as false and not skipped.
TEST_F(BoardTest, ABoolAboveOneIsRefusedAndReadsFalse) {
    b.clock_held = true;
    std::vector<u8> bytes = save(b);
    bytes.back() = 2;
    auto to = make_board();
    to->clock_held = true;
    const load_result r = load(*to, bytes);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.log, not_taken("refused", "host"));
    EXPECT_FALSE(to->clock_held);
}

// A memory's count must equal the size the board already has; the loader does not resize to fit.
// For the low-level model, changing the second byte turns 0x2000 into 0x1000, that is 8192 into
// 4096.
TEST_F(BoardTest, AMemoryOfAnotherSizeIsReportedAndRefused) {
    std::vector<u8> bytes = save(b);
    bytes[302] = 0xFF; // ram A's count: 0x100FF
    EXPECT_EQ(load(b, bytes).log, "state: a memory of 65791, now 65536 (ram)\n" + not_taken("refused", "ram"));

    bytes = save(b);
    bytes[302 + 7] = 0x80; // a count near 2^63 allocates nothing
    EXPECT_FALSE(load(b, bytes).ok);

    auto lle = lle_board();
    bytes = save(*lle);
    const u64 count = cxu_start + 1024 + 2048;
    ASSERT_EQ(load_le64(bytes.data() + count), 8192u);
    bytes[count + 1] = 0x10; // 4096
    EXPECT_EQ(load(*lle, bytes).log, "state: a memory of 4096, now 8192 (cxu)\n" + not_taken("refused", "cxu"));
}

TEST_F(BoardTest, AFifoCountBeyondTheBytesLeftIsRefusedBeforeAnything) {
    std::vector<u8> bytes = save(b);
    const u64 fifo = cxu_start + 36;
    // Multiplied by 4 bytes a word, the first and third counts wrap to 0 and 4 in 64 bits, so a
    // check on the product would let them through. The last, 133874, is below the 134020 bytes
    // that follow the count but far too many as words.
    for (u64 count : {u64{1} << 62, ~u64{0}, u64{0x4000000000000001}, u64{sim_size}}) {
        SCOPED_TRACE(count);
        for (int i = 0; i < 8; ++i) bytes[fifo + i] = static_cast<u8>(count >> (8 * i));
        const load_result r = load(b, bytes);
        EXPECT_EQ(r.log, not_taken("refused", "cxu simulation"));
        EXPECT_EQ(b.cxu.in.size(), 0u);
    }
}

TEST_F(BoardTest, AStateLoadsOnlyIntoTheSameCoprocessorModel) {
    auto lle = lle_board();
    EXPECT_FALSE(load(*lle, save(b)).ok);
    EXPECT_FALSE(load(b, save(*lle)).ok);
}

// The coprocessor's stopped flag is cleared by loading, whatever the outcome: the second load ends
// 10 bytes into the section and is refused, yet the flag is still reset.
TEST_F(BoardTest, TheLowLevelModelRunsAgainAfterItsSection) {
    auto lle = lle_board();
    const std::vector<u8> bytes = save(*lle);
    lle->lle->stopped = true;
    ASSERT_TRUE(load(*lle, bytes).ok);
    EXPECT_FALSE(lle->lle->stopped);
    // Even when the reader has failed before it.
    lle->lle->stopped = true;
    EXPECT_FALSE(load(*lle, std::vector<u8>(bytes.begin(), bytes.begin() + cxu_start + 10)).ok);
    EXPECT_FALSE(lle->lle->stopped);
}

} // namespace
} // namespace board_test
