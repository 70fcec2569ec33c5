// Look choice: the players' look texts, the named looks and the modes a
// record can be given, on the fixture's records.

#include <gtest/gtest.h>

#include <regex>

#include "core/looks/build_look.h"
#include "core/looks/look_choice.h"
#include "core/looks/looks_random.h"
#include "looks_fixture.h"
#include "scoped_env.h"

namespace {

using namespace looks_fixture;
using kestrel_looks::assigned_look;

// Checks how a typed text becomes a mode and a number: "#" and digits give mode 3, a listed name
// gives mode 2 with its seed, "*" gives mode 1 and a blank text gives mode 0. Spaces and letter
// case do not matter in names, and characters after the digits are dropped. A refused text leaves
// the old assignment standing.
TEST(LookChoice, LookTexts) {
    harness h(build(compact()));
    // A list of its own: no builds needed to look names up.
    h.state.named_looks = {{"QEMVO", 17}, {"ORSUV", 4}};
    // With the flag set, look_list takes the two entries above as the finished list. Without it
    // the lookup would start the real builds and the seeds 17 and 4 could not be relied on.
    h.state.named_looks_built = true;
    // No accepted text in the table gives this pair, so a refused text that still wrote something
    // would show.
    const assigned_look before{2, 99};
    // The preset numbers run from 1 to 7, so 0 and 8 are refused. 4294967299 is 2^32 + 3: a parser
    // that wrapped at 32 bits would take it for preset 3.
    const struct {
        int player;
        const char* text;
        bool taken;
        assigned_look result;
    } cases[]{
        {0, "  #3  ", true, {3, 3}},
        {1, "# 3", true, {3, 3}},
        {0, "#0", false, before},
        {0, "#8", false, before},
        {0, "#", false, before},
        {0, "#3x", true, {3, 3}},
        {0, "#x", false, before},
        {0, "#-3", false, before},
        {0, "#99999999999", false, before},
        {0, "#4294967299", false, before},
        {0, "#0007", true, {3, 7}},
        {0, "qemvo", true, {2, 17}},
        {1, "Or Suv", true, {2, 4}},
        {0, " * ", true, {1, 0}},
        {0, "**", false, before},
        {0, "", true, {0, 0}},
        {0, "   ", true, {0, 0}},
        {0, "QEMV", false, before},
        {2, "#3", false, before},
        {-1, "#3", false, before},
    };
    for (const auto& k : cases) {
        h.state.look_assignment = {before, before};
        kestrel_looks::context c = h.ctx();
        EXPECT_EQ(kestrel_looks::set_look(c, k.player, k.text), k.taken) << '"' << k.text << '"';
        // Players 2 and -1 fall to slot 0 here. Their expected result is the old pair, so together
        // with the check of the other slot this shows that neither slot was touched.
        const std::size_t p = k.player == 1 ? 1 : 0;
        EXPECT_EQ(h.state.look_assignment[p], k.result) << '"' << k.text << '"';
        EXPECT_EQ(h.state.look_assignment[1 - p], before);
    }
}

TEST(LookChoice, OutfitThemesByTheirWeights) {
    // The draw runs from 0 to 25 and the weights of themes 0 to 7 are 6, 1, 1, 4, 4, 4, 3 and 3,
    // which add up to 26. Draw 6 gives theme 1, and draws 8 to 11 give theme 3.
    const s32 expected[26]{0, 0, 0, 0, 0, 0, 1, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 7, 7, 7};
    for (u32 c = 0; c < 26; ++c) EXPECT_EQ(kestrel_looks::outfit_theme_of(c), expected[c]) << c;
}

/// Everything a build can change, to compare before and after.
struct looks_snapshot {
    // Copies the values, so later builds cannot alter the snapshot. A new field must be filled
    // here as well as declared, or the comparison says nothing about it. record_assignments is not
    // included, and RecordModes compares it separately.
    explicit looks_snapshot(const harness& h)
        : rom(h.rom), names(h.state.look_names), lean(h.state.look_lean_choice), shift(h.state.look_outfit_shift),
          theme(h.state.look_outfit_theme), origin(h.state.look_moves_origin), kinds(h.state.look_kinds),
          specials(h.state.look_specials), rows(h.state.look_row_tables), random(h.state.look_random_state),
          mix(h.state.looks_mix), dominance(h.state.last_dominance), head_is_torso(h.state.last_head_is_torso) {}
    bool operator==(const looks_snapshot&) const = default;
    std::vector<u8> rom;
    std::map<u32, std::string> names;
    std::map<u32, f32> lean, shift;
    std::map<u32, s32> theme;
    std::map<u32, u32> origin;
    std::map<u32, u8> kinds;
    std::map<u32, std::array<u8, 6>> specials;
    std::map<u32, u32> rows;
    u32 random;
    bool mix;
    f32 dominance;
    bool head_is_torso;
};

TEST(LookChoice, TheNamedLooksAreBuiltOnceAndLeaveEverythingAsItWas) {
    const built b = build(compact());
    harness h(b);
    kestrel_looks::context c = h.ctx();
    // Looks already in the image and the maps.
    kestrel_looks::set_record_look(c, orvek, 2, 4321);
    kestrel_looks::set_record_look(c, kestrel_looks::orvek_first, 2, 99);
    // A recognisable state: the list's builds seed the generator themselves, so it must be put
    // back afterwards or the next random look would change.
    h.state.look_random_state = 0x1234567;
    const looks_snapshot before(h);
    // With no names present, the comparison below could not show that existing looks survive.
    ASSERT_FALSE(before.names.empty());

    const std::map<std::string, s32>& list = kestrel_looks::look_list(c);
    EXPECT_GT(list.size(), 20u);
    EXPECT_TRUE(looks_snapshot(h) == before) << "the image, the maps, the state and the switch";
    // The same address shows that the second call hands back the stored list. Callers may keep the
    // reference while the state lives.
    EXPECT_EQ(&kestrel_looks::look_list(c), &list);

    // Each name is what its seed builds for Orvek's record, and passes the filter.
    harness check(b);
    // The list's names come from builds with the mix on, so the switch must be set here for the
    // same seeds to give the same names.
    check.state.looks_mix = true;
    kestrel_looks::context cc = check.ctx();
    for (const auto& [name, seed] : list) {
        ASSERT_GE(seed, 1);
        ASSERT_LE(seed, 0x8000);
        // Seeding before each build makes the result depend on the seed alone, although the builds
        // follow one another on the same record.
        kestrel_looks::set_looks_seed(check.state, static_cast<u32>(seed));
        kestrel_looks::build_look(cc, orvek);
        EXPECT_EQ(check.state.look_names.at(orvek), name);
        // These two values describe the latest build, so they must be read before the next one.
        // The filter keeps a look with a dominance of at most 0.6 whose head is not the torso's.
        EXPECT_LE(check.state.last_dominance, 0.6f) << name;
        EXPECT_FALSE(check.state.last_head_is_torso) << name;
    }

    // QK_ANY_LOOK lists more: every filtered name, at the same seed or a lower one.
    scoped_env any("QK_ANY_LOOK", "1");
    harness loose(b);
    kestrel_looks::context lc = loose.ctx();
    const std::map<std::string, s32>& all = kestrel_looks::look_list(lc);
    EXPECT_GE(all.size(), list.size());
    bool earlier = false;
    for (const auto& [name, seed] : list) {
        ASSERT_TRUE(all.contains(name)) << name;
        // A name keeps the first seed that makes it. If seed 12 made a name but failed the filter
        // and seed 40 made it and passed, the filtered list would hold 40 and this one 12.
        EXPECT_LE(all.at(name), seed) << name;
        earlier = earlier || all.at(name) < seed;
    }
    EXPECT_TRUE(earlier) << "a seed the filter left out names a look first";
}

TEST(LookChoice, WithoutOrveksRecordTheListStaysEmptyAndIsTriedAgain) {
    options o = compact();
    // The list's looks are built on this record, so without it there is nothing to build from.
    o.record(orvek).present = false;
    harness h(build(o));
    kestrel_looks::context c = h.ctx();
    EXPECT_TRUE(kestrel_looks::look_list(c).empty());
    // The flag stays false on failure, so an empty list is not mistaken for a finished one.
    EXPECT_FALSE(h.state.named_looks_built);
    // Random looks are then built from the running state.
    kestrel_looks::set_looks_seed(h.state, 5);
    kestrel_looks::named_look(c, kestrel_looks::orvek_first);
    EXPECT_TRUE(h.state.look_names.contains(kestrel_looks::orvek_first));
}

TEST(LookChoice, RecordModes) {
    const built b = build(compact());
    harness h(b);
    kestrel_looks::context c = h.ctx();
    const auto record_bytes = [&](u32 r) {
        return std::vector<u8>(h.rom.begin() + r, h.rom.begin() + r + kestrel_looks::record_size);
    };
    const std::vector<u8> stock = record_bytes(qem);

    // Mode 2: the seed's look, the running state kept, then new extras.
    kestrel_looks::set_looks_seed(h.state, 777);
    // The seed 500 shapes the look, while the running state set to 777 is kept aside and then
    // supplies the extras. Two different numbers are used so that a mix-up of the two would show.
    kestrel_looks::set_record_look(c, qem, 2, 500);
    const std::vector<u8> look500 = record_bytes(qem);
    EXPECT_NE(look500, stock);
    EXPECT_EQ(h.state.record_assignments.at(qem), (assigned_look{2, 500}));
    EXPECT_TRUE(h.state.look_outfit_theme.contains(qem));
    EXPECT_TRUE(h.state.look_outfit_shift.contains(qem));
    const std::string name500 = h.state.look_names.at(qem);
    {
        // The extras come from the running state: three draws after 777 (lean, shift, theme).
        harness other(b);
        kestrel_looks::context oc = other.ctx();
        kestrel_looks::set_looks_seed(other.state, 777);
        // The order of the draws matters, since each one advances the state. The first two become
        // fractions in thousandths, so a draw of 250 is stored as 0.25, and the third picks a
        // theme by weight.
        const u32 lean = kestrel_looks::looks_random(oc, 1000);
        const u32 shift = kestrel_looks::looks_random(oc, 1000);
        const u32 theme = kestrel_looks::looks_random(oc, 26);
        EXPECT_EQ(h.state.look_lean_choice.at(qem), static_cast<f32>(lean) / 1000.0f);
        EXPECT_EQ(h.state.look_outfit_shift.at(qem), static_cast<f32>(shift) / 1000.0f);
        EXPECT_EQ(h.state.look_outfit_theme.at(qem), kestrel_looks::outfit_theme_of(theme));
        // Equal states show that the call spent exactly these three draws and that the build
        // itself left the running state alone.
        EXPECT_EQ(h.state.look_random_state, other.state.look_random_state);
    }

    // Another mode acts as mode 2.
    {
        harness other(b);
        kestrel_looks::context oc = other.ctx();
        kestrel_looks::set_record_look(oc, qem, 9, 500);
        EXPECT_EQ(std::vector<u8>(other.rom.begin() + qem, other.rom.begin() + qem + kestrel_looks::record_size), look500);
        EXPECT_EQ(other.state.look_names.at(qem), name500);
        // The mode is stored as given, 9 and not 2, although the look is the one mode 2 builds.
        EXPECT_EQ(other.state.record_assignments.at(qem), (assigned_look{9, 500}));
    }

    // Mode 0: the game's record back, every per-record datum gone.
    h.state.preset_names[qem] = "OKET";
    kestrel_looks::set_record_look(c, qem, 0, 55);
    EXPECT_EQ(record_bytes(qem), stock);
    // Mode 0 has no use for the number, so 55 is stored as 0. Mode 1 does the same further down.
    EXPECT_EQ(h.state.record_assignments.at(qem), (assigned_look{0, 0}));
    for (bool has : {h.state.look_names.contains(qem), h.state.look_lean_choice.contains(qem),
                     h.state.look_outfit_shift.contains(qem), h.state.look_outfit_theme.contains(qem),
                     h.state.look_moves_origin.contains(qem), h.state.look_kinds.contains(qem),
                     h.state.look_specials.contains(qem), h.state.look_row_tables.contains(qem),
                     h.state.preset_names.contains(qem)})
        EXPECT_FALSE(has);

    // Mode 3: the preset over the game's record.
    kestrel_looks::set_record_look(c, qem, 2, 500);
    kestrel_looks::set_record_look(c, qem, 3, 2);
    EXPECT_EQ(h.state.preset_names.at(qem), "TALV");
    EXPECT_FALSE(h.state.look_names.contains(qem));
    EXPECT_EQ(h.state.record_assignments.at(qem), (assigned_look{3, 2}));
    // Compared with the fixture's untouched image: preset 2 makes the whole record equal to the
    // game's record at 0xFD4CA5, with nothing left of look 500.
    EXPECT_EQ(record_bytes(qem), std::vector<u8>(b.img.rom.begin() + 0xFD4CA5, b.img.rom.begin() + 0xFD4CA5 + kestrel_looks::record_size));

    // Mode 1: a named look from the list.
    kestrel_looks::set_record_look(c, orvek, 1, 55);
    EXPECT_EQ(h.state.record_assignments.at(orvek), (assigned_look{1, 0}));
    // This holds for Orvek's record because the list was made on it. Another record can turn the
    // same seed into another name, as the next test shows.
    EXPECT_TRUE(h.state.named_looks.contains(h.state.look_names.at(orvek)));

    // A record the catalogue lacks is left alone.
    const looks_snapshot before(h);
    const auto assignments = h.state.record_assignments;
    kestrel_looks::set_record_look(c, 0xFD0000, 2, 5);
    kestrel_looks::named_look(c, 0xFD0000);
    EXPECT_TRUE(looks_snapshot(h) == before);
    EXPECT_EQ(h.state.record_assignments, assignments);
}

TEST(LookChoice, NamedLooksLogWhenAnotherRecordMakesAnotherName) {
    scoped_env rand("QK_RANDLOG", "1");
    harness h(build(compact()));
    kestrel_looks::context c = h.ctx();
    ::testing::internal::CaptureStderr();
    // Builds the list before the rounds start, with its output thrown away, so that the captured
    // logs hold only what named_look prints.
    kestrel_looks::look_list(c);
    ::testing::internal::GetCapturedStderr();
    kestrel_looks::set_looks_seed(h.state, 3);
    // The groups are the record, the seed, the name the list has for that seed and the name this
    // record got from it.
    static const std::regex named(R"(NAMED ([0-9a-f]{6}) seed (\d+): (\S+), made (\S+)\n)");
    for (int i = 0; i < 30; ++i) {
        ::testing::internal::CaptureStderr();
        kestrel_looks::named_look(c, qem);
        const std::string log = ::testing::internal::GetCapturedStderr();
        std::smatch m;
        // The match keeps iterators into the searched string, so log has to be a named string that
        // outlives m.
        if (std::regex_search(log, m, named)) {
            EXPECT_EQ(m[1], "fd2f45");
            EXPECT_EQ(h.state.named_looks.at(m[3]), std::stoi(m[2]));
            EXPECT_EQ(m[4], h.state.look_names.at(qem));
            EXPECT_NE(m[3], m[4]);
        } else {
            // No line means that the seed gave this record a name from the list.
            EXPECT_TRUE(h.state.named_looks.contains(h.state.look_names.at(qem))) << log;
        }
    }
}

// The board: every call through its members, two boards side by side.

TEST(LookChoiceBoard, TwoBoardsMakeTheSameBytesFromTheSameCalls) {
    const built b = build(compact());
    auto one = quiet_board(b);
    auto two = quiet_board(b);
    // Both boards get the same calls in the same order. The order counts, because the calls that
    // draw at random carry the running state on to the next.
    for (kestrel* k : {one.get(), two.get()}) {
        k->looks_mix = true;
        k->set_looks_seed(4242);
        k->set_record_look(orvek, 2, 1234);
        k->set_record_look(kestrel_looks::orvek_first, 1, 0);
        k->named_look(qem);
        k->set_record_look(0xFD30BB, 3, 5);
    }
    // Guards the comparisons below: two boards that had done nothing would be equal as well.
    EXPECT_NE(one->maincpu, b.img.rom);
    EXPECT_EQ(one->maincpu, two->maincpu);
    EXPECT_EQ(one->ram_a, two->ram_a);
    EXPECT_EQ(one->look_names, two->look_names);
    EXPECT_EQ(one->look_lean_choice, two->look_lean_choice);
    EXPECT_EQ(one->look_outfit_shift, two->look_outfit_shift);
    EXPECT_EQ(one->look_outfit_theme, two->look_outfit_theme);
    EXPECT_EQ(one->look_moves_origin, two->look_moves_origin);
    EXPECT_EQ(one->look_kinds, two->look_kinds);
    EXPECT_EQ(one->look_specials, two->look_specials);
    EXPECT_EQ(one->look_row_tables, two->look_row_tables);
    EXPECT_EQ(one->record_assignments, two->record_assignments);
    std::vector<u8> a, z;
    // The saved states are compared too, to catch differences in board state that the members
    // above do not cover.
    one->save_state(a);
    two->save_state(z);
    EXPECT_EQ(a, z);
}

TEST(LookChoiceBoard, NativeCodeHearsOfOneBuildsChangesAndNothingOfTheList) {
    const built b = build(compact());
    auto k = quiet_board(b);
    std::vector<std::pair<u32, u32>> notified;
    k->code_hook = [&](u32 from, u32 to) { notified.emplace_back(from, to); };
    const std::vector<u8> start = k->maincpu;
    const auto& list = k->look_list();
    EXPECT_FALSE(list.empty());
    EXPECT_TRUE(notified.empty()) << "the list's builds leave the image as it was";
    EXPECT_EQ(k->maincpu, start);

    k->looks_mix = true;
    k->set_looks_seed(31);
    k->build_look(orvek);
    ASSERT_FALSE(notified.empty());
    std::vector<bool> told(k->maincpu.size(), false);
    for (const auto& [from, to] : notified) {
        // A range is half open, so its last byte is at to - 1. Both ends must have changed, which
        // keeps the ranges tight: announcing a whole record for one changed byte would fail here.
        // Unchanged bytes in between are allowed.
        EXPECT_NE(k->maincpu[from], start[from]) << std::hex << from;
        EXPECT_NE(k->maincpu[to - 1], start[to - 1]) << std::hex << to;
        std::fill(told.begin() + from, told.begin() + to, true);
    }
    // The reverse check: a byte that changed outside the announced ranges would leave native code
    // running on the old contents.
    for (std::size_t i = 0; i < start.size(); ++i)
        if (k->maincpu[i] != start[i]) ASSERT_TRUE(told[i]) << std::hex << i << " changed unannounced";
}

} // namespace
