// Look building: one record made from other fighters' parts, drawn from the
// looks' random source, on the fixture's records.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>

#include "core/looks/build_look.h"
#include "core/looks/code_patches.h"
#include "core/looks/preset_looks.h"
#include "core/looks/looks_random.h"
#include "core/looks/look_names.h"
#include "looks_fixture.h"
#include "scoped_env.h"

namespace {

using namespace looks_fixture;
using kestrel_looks::record_size;

using kestrel_looks::orvek_first;

/// Builds the look of a seed into the record.
void build_seed(harness& h, u32 record, u32 seed, bool mix) {
    // The switch and the seed are set before the build, because the build draws from the state.
    // Seeding again for each build ties its draws to the seed, not to how many draws earlier
    // builds in the same harness made.
    h.state.looks_mix = mix;
    kestrel_looks::set_looks_seed(h.state, seed);
    kestrel_looks::context c = h.ctx();
    kestrel_looks::build_look(c, record);
}

/// The RANDLOG line of one build: the picks, the name, the head and torso.
struct made_line {
    // The fighters' names as the log spells them. The pattern lets head and torso be empty, and
    // counts holds one number per name from the MADEOF part of the log.
    std::string p0, p1, p2, name, head, torso;
    std::map<std::string, int> counts;
};
// Captures stderr around one build and parses it. The callers set QK_RANDLOG first; if the log has
// no MADE line, the expectation fails and the picks, name, head and torso stay empty, so later
// checks compare against empty strings.
made_line build_logged(harness& h, u32 record, u32 seed, bool mix) {
    ::testing::internal::CaptureStderr();
    build_seed(h, record, seed, mix);
    const std::string log = ::testing::internal::GetCapturedStderr();
    made_line m;
    static const std::regex made(R"(MADE [0-9a-f]{6} (\w+)\+(\w+)\+(\w+) (\S+), \d+ commands empty, head (\S*) torso (\S*)\n)");
    std::smatch r;
    EXPECT_TRUE(std::regex_search(log, r, made)) << log;
    // A match gives seven entries, the whole text and the six groups. After a failed search the
    // result is empty, and this check keeps its groups from being read.
    if (r.size() == 7) m = {r[1], r[2], r[3], r[4], r[5], r[6], {}};
    const std::size_t of = log.find("MADEOF");
    // The entries start 14 characters after the M of MADEOF, that is 6 for the word and 8 more. If
    // the word is missing, substr starts at the log's end and gives an empty string, so the loop
    // below adds no counts.
    std::istringstream in(log.substr(of == std::string::npos ? log.size() : of + 14));
    for (std::string entry; in >> entry;) {
        // Each entry is name:number, so "QEM:3" puts 3 under QEM. The loop reads to the end of the
        // log: any text after the entries would be taken for one too, and stoi throws on what is
        // not a number.
        const std::size_t colon = entry.find(':');
        m.counts[entry.substr(0, colon)] = std::stoi(entry.substr(colon + 1));
    }
    return m;
}

/// The colour code (fighter index + 1) of the model behind a record's word in the image.
int colour_at(const harness& h, const built& b, u32 at) {
    // Follows two steps: the record's word gives the model's address, and the model's word at +8
    // gives a place in the polygon data. The low 23 bits count 32-bit words, so 0x100 leads to
    // word 0x106, byte 0x418.
    const u32 m = load_le32(h.rom.data() + at);
    // The word at +8 ends 12 bytes into the model, so a model that does not fit that far has no
    // colour to read. The -1 cannot pass for a fighter's code, which is an index plus 1.
    if (m + 12 > h.rom.size()) return -1;
    const u64 w = (load_le32(h.rom.data() + m + 8) & 0x7FFFFF) + 6;
    return colour_code(load_le32(b.img.polygons.data() + w * 4));
}

TEST(BuildLook, TheSameSeedBuildsTheSameBytesInTwoHarnessesInterleaved) {
    // Both harnesses get the same sequence of builds, three records per seed, and keep their state
    // from one seed to the next. Anything that leaked from one harness into the other, or came
    // from outside the seed, would make the images or the maps differ.
    const built b = build(compact());
    harness one(b), two(b);
    for (u32 seed = 1; seed <= 40; ++seed) {
        for (u32 record : {orvek, orvek_first, qem}) {
            // The factor spreads the seeds, from 7919 for the first to 316760 for the fortieth,
            // and none of them is 0, a value the xorshift never leaves.
            build_seed(one, record, seed * 7919, true);
            build_seed(two, record, seed * 7919, true);
        }
        ASSERT_EQ(one.rom, two.rom) << "seed " << seed;
        ASSERT_EQ(one.state.look_names, two.state.look_names);
        ASSERT_EQ(one.state.look_specials, two.state.look_specials);
        ASSERT_EQ(one.state.look_lean_choice, two.state.look_lean_choice);
        ASSERT_EQ(one.state.look_moves_origin, two.state.look_moves_origin);
        ASSERT_EQ(one.state.look_kinds, two.state.look_kinds);
        ASSERT_EQ(one.state.look_random_state, two.state.look_random_state);
    }
    // Two harnesses in which nothing was built would also be equal, so the image is compared with
    // the untouched one as well.
    EXPECT_NE(one.rom, b.img.rom) << "the builds wrote something";
}

TEST(BuildLook, TheBodyIsOrveksWithItsListPointersMovedOntoTheTarget) {
    const built b = build(compact());
    // Each pair is a target and the record its body must come from. Orvek's first record is its
    // own base; the other two targets take the body of the record the tests call orvek.
    for (const auto& [target, base] : std::vector<std::pair<u32, u32>>{{orvek_first, orvek_first}, {qem, orvek}, {orvek, orvek}}) {
        harness h(b);
        build_seed(h, target, 99, false);
        SCOPED_TRACE(target);
        // The two list pointers are absolute addresses. Copied unchanged they would still point
        // into the base record, so the build has to rewrite them: the list keeps its offset, and
        // only the record's address in front of it changes.
        EXPECT_EQ(load_le32(h.rom.data() + target + 0x5E), target + first_list);
        EXPECT_EQ(load_le32(h.rom.data() + target + 0x62), target + second_list);
        // The slot byte belongs to the place in the image and not to the body, so it must survive
        // the copy of the base over the target.
        EXPECT_EQ(h.rom[target + kestrel_looks::slot_byte], b.img.rom[target + kestrel_looks::slot_byte]);
        // Words outside every group and list: the base's.
        for (u32 o : {0u, 14u, 34u, 46u, 78u}) EXPECT_EQ(load_le32(h.rom.data() + target + o), b.img.le32(base + o)) << o;
        EXPECT_EQ(load_le32(h.rom.data() + target + 4), b.img.le32(base + 4)) << "without mixing: the base's moves";
        // Without mixing a look leaves its name in the state, but no row table, specials or origin
        // of moves, since those describe tables that this build did not make.
        EXPECT_TRUE(h.state.look_names.contains(target));
        EXPECT_FALSE(h.state.look_row_tables.contains(target));
        EXPECT_FALSE(h.state.look_specials.contains(target));
        EXPECT_FALSE(h.state.look_moves_origin.contains(target));
    }
}

TEST(BuildLook, WithoutACatalogueOrTooFewFightersLittleOrNothingIsWritten) {
    {
        options o = compact();
        o.record(orvek).present = false;  // the base is missing: nothing
        harness h(build(o));
        const std::vector<u8> before = h.rom;
        build_seed(h, qem, 5, true);
        EXPECT_EQ(h.rom, before);
        EXPECT_TRUE(h.state.look_names.empty());
    }
    {
        // Two playable fighters: Orvek's body only, with the target's slot byte.
        options o = compact();
        // Of the eight playable fighters this leaves Corin and Orvek. Three different picks are
        // then impossible, and redrawing until the third differs from the first two would never
        // end, so the build has to stop before it draws.
        for (record_knobs& r : o.records)
            if (r.fighter == "SUV" || r.fighter == "QEM" || r.fighter == "VUSK" || r.fighter == "TALVIN" ||
                r.fighter == "NUVO" || r.fighter == "ILSAM")
                r.present = false;
        const built b = build(o);
        harness h(b);
        h.record_draws();
        build_seed(h, 0xFD30BB, 5, true);
        EXPECT_TRUE(h.draws.empty());
        // The body is written in one piece. The end of a range is exclusive, so it lies
        // record_size past the start.
        EXPECT_EQ(h.writer.writes, (std::vector<std::pair<u32, u32>>{{0xFD30BB, 0xFD30BB + record_size}}));
        EXPECT_EQ(load_le32(h.rom.data() + 0xFD30BB + 18), b.img.le32(orvek + 18));
        EXPECT_TRUE(h.state.look_names.empty());
    }
}

// A walk of the build's steps over the fixture's catalogue, told each draw's
// value by the same xorshift: the draws it expects, in order.
class expected_draws {
public:
    // The seed is the generator's whole state. The two run counts are given by the caller, because
    // the walk does not look at the moves tables and cannot work them out.
    expected_draws(u32 seed, bool funny_switch, bool mix, int runs_in_list, int equal_runs)
        : m_x(seed), m_funny_switch(funny_switch), m_mix(mix), m_list(runs_in_list), m_equal(equal_runs) {}

    // Returns the bound of each draw, not its value; the values are followed just to take the same
    // branches as the build. Call it once per object: the draws are appended and the state moves
    // on, so a second walk would continue the first. funny and vexel hold their results after it
    // returns.
    std::vector<u32> walk() {
        // Playable fighters in name order; all have two records with heads.
        const u32 playable = 8;
        static const std::array<std::string, 8> playable_names{"CORIN", "ILSAM", "NUVO", "ORVEK",
                                                               "QEM",   "SUV",   "TALVIN", "VUSK"};
        // Every fighter in name order, and which have heads and how many records.
        static const std::vector<std::pair<std::string, int>> all{
            {"CORIN", 2}, {"FYOR", 1}, {"ILSAM", 2}, {"LEDRA", 1}, {"NUVO", 2},   {"OKET", 2},   {"ORVEK", 2}, {"OSSIN", 1},
            {"QEM", 2},   {"SUV", 2},  {"TALV", 2},  {"TALVIN", 2}, {"VEXEL", 1}, {"VUSK", 2}, {"WENDOV", 2}};
        const auto headless = [](const std::string& n) { return n == "FYOR" || n == "LEDRA" || n == "OSSIN" || n == "VEXEL"; };
        // 4. the picks with their redraws
        const u32 p0 = d(playable);
        // A repeated pick costs another draw, so the length of the list depends on the seed. With
        // seed 1 the values modulo 8 are 1, 1, 5 and 7: the second draw repeats Ilsam and is made
        // again, and the picks are Ilsam, Suv and Vusk after four draws.
        u32 p1 = d(playable);
        while (p1 == p0) p1 = d(playable);
        u32 p2 = d(playable);
        while (p2 == p0 || p2 == p1) p2 = d(playable);
        // 5. the funny check
        funny = m_funny_switch || d(3) == 0;
        if (funny) {
            const std::string a = d(2) ? "ILSAM" : "SUV";
            const std::string b = d(2) ? "TALVIN" : "VUSK";
            // The value of this third draw is not followed, because no later bound depends on it,
            // but it must be counted and must advance the generator.
            d(2);
            std::string p;
            // The pick beside the pair is drawn from the playable names until it is neither of the
            // two. The three picks drawn earlier are replaced, yet their draws stay in the list.
            do p = playable_names[d(playable)];
            while (p == a || p == b);
        }
        // 6. group sources and fix-ups
        std::array<u32, 7> src{};
        // Seven groups each get the number of a pick, 0 to 2.
        for (u32& s : src) s = d(3);
        // Makes sure that each pick supplies at least one group. For sources 0, 0, 1, 1, 1, 0, 0
        // the 2 is missing; if k is 2, that group's 1 occurs three times and becomes 2.
        for (u32 v = 0; v < 3; ++v) {
            if (std::find(src.begin(), src.end(), v) != src.end()) continue;
            for (;;) {
                const u32 k = d(7);
                // A source that occurs once may not be replaced, or the fix for one pick would
                // undo another. Seven groups over at most three values always hold a repeated one,
                // so a fitting k exists.
                if (std::count(src.begin(), src.end(), src[k]) > 1) {
                    src[k] = v;
                    break;
                }
            }
        }
        // 8. per group, 4, then one draw for a named source or two for any fighter
        for (u32 g = 0; g < 7; ++g) {
            // The draw of 4 is made even for the groups a funny look fixes; its value just does
            // not count there. It has to come before the condition, which would otherwise skip it.
            const u32 r = d(4);
            if ((funny && (g == 0 || g == 2 || g == 3)) || r != 0) d(2);
            else d(static_cast<u32>(all[d(15)].second));
        }
        // 9. the model list's 3 and its record
        d(3), d(2);
        // 10. 5 and the head tries, then 12; Vexel's 5 or 6
        const bool any = !funny && d(5) == 0;
        // A named source needs one draw and leaves the loop at once. For any fighter, the four
        // without heads cost their two draws and the search goes on; the limit of 100 bounds it
        // however the values fall.
        for (int tries = 0; tries < 100; ++tries) {
            if (!any) {
                d(2);
                break;
            }
            const auto& [name, count] = all[d(15)];
            d(static_cast<u32>(count));
            if (!headless(name)) break;
        }
        // One value in twelve leads to the extra draw of 6, which stands for three fighters with
        // two records each. The head then no longer follows the pick.
        if (d(12) == 0) d(6);  // Oket, Talv and Wendov's six records
        // A funny look draws 6 and a look open to any fighter draws 5; a plain look with a named
        // head draws nothing here, and vexel stays false.
        if (funny) vexel = d(6) == 0;
        else if (any) vexel = d(5) == 0;
        // 12. 1000
        d(1000);
        // Without mixing the build ends its draws here, so the run counts do not matter in that
        // case.
        if (!m_mix) return m_draws;
        // 13. the runs' 3s, the shuffle's i + 1, the three tables' records, the row tables' records and the rows
        for (int j = 0; j < m_equal; ++j) d(3);
        // A shuffle from the last entry down: two runs give one draw of 2, four would give 4, 3
        // and 2, and none or one give no draw.
        for (int i = m_list - 1; i >= 1; --i) d(static_cast<u32>(i + 1));
        d(3);
        d(2), d(2), d(2);
        d(2), d(2), d(2);
        // Row 0 and the rows 10, 20, 30 and 40 are not drawn, which leaves 45 draws of 3.
        for (u32 row = 1; row < 50; ++row)
            if (row % 10 != 0) d(3);
        return m_draws;
    }

    // Both are results of walk and mean nothing before it has run.
    bool funny = false;
    bool vexel = false;

private:
    // Logs the bound, then advances the state whatever the bound is, so that a draw of 0 still
    // takes its place in the sequence and cannot divide by zero. From state 1 the three shifts
    // give 270369, and a bound of 8 returns 1.
    u32 d(u32 n) {
        m_draws.push_back(n);
        m_x ^= m_x << 13;
        m_x ^= m_x >> 17;
        m_x ^= m_x << 5;
        return n ? m_x % n : 0;
    }

    u32 m_x;
    bool m_funny_switch, m_mix;
    int m_list, m_equal;
    std::vector<u32> m_draws;
};

TEST(BuildLook, TheDrawsFollowTheStepsInOrder) {
    struct knob {
        const char* what;
        bool funny_switch;
        bool mix;
        std::set<u32> unused;
        std::set<u32> shared;
        int runs_in_list;
        int equal_runs;
    };
    // With the slots 40, 80 and 120 unused, the runs are 0 to 39, 41 to 79, 81 to 119 and 121 to
    // 186. Sharing 41 to 79 makes the second run the same in each table, which is the equal run of
    // the last case.
    std::set<u32> shared;
    for (u32 s = 41; s < 80; ++s) shared.insert(s);
    const std::vector<knob> cases{
        {"plain, mixing off", false, false, {}, {}, 0, 0},
        {"plain, one run", false, true, {}, {}, 0, 0},
        {"funny by the switch", true, true, {}, {}, 0, 0},
        {"several runs: one equal, two shuffled", false, true, {40, 80, 120}, shared, 2, 1},
    };
    for (const knob& k : cases) {
        SCOPED_TRACE(k.what);
        // The variable is set for the one case and goes out of scope with it, so the plain cases
        // still make the draw of 3.
        std::optional<scoped_env> funny;
        if (k.funny_switch) funny.emplace("QK_RANDOM_FUNNY", "1");
        scoped_env log("QK_RANDLOG", "1");
        options o = compact();
        o.unused_slots = k.unused;
        o.shared_slots = k.shared;
        const built b = build(o);
        bool saw_funny = false, saw_plain = false, saw_vexel = false;
        harness h(b);
        h.record_draws();
        for (u32 seed = 1; seed <= 300; ++seed) {
            // The harness is kept for all 300 seeds, so the list is emptied before each build;
            // otherwise it would hold the draws of earlier seeds too.
            h.draws.clear();
            const made_line m = build_logged(h, orvek, seed, k.mix);
            expected_draws e(seed, k.funny_switch, k.mix, k.runs_in_list, k.equal_runs);
            // Must come before the checks below, because walk is what sets funny and vexel. A
            // mismatch ends the test, as the two sides then no longer speak of the same look.
            ASSERT_EQ(h.draws, e.walk()) << "seed " << seed;
            (e.funny ? saw_funny : saw_plain) = true;
            saw_vexel = saw_vexel || e.vexel;
            if (e.funny) {
                // One of each pair, groups 0, 2 and 3 from the first pick, the head from the second.
                const auto in = [](const std::string& n, std::initializer_list<const char*> pair) {
                    return std::any_of(pair.begin(), pair.end(), [&](const char* p) { return n == p; });
                };
                // The inequality of two conditions is an exclusive or: the first pick is in
                // exactly one of the pairs. The next line then wants the second pick from the
                // other pair.
                EXPECT_TRUE(in(m.p0, {"SUV", "ILSAM"}) != in(m.p0, {"VUSK", "TALVIN"}));
                EXPECT_TRUE(in(m.p0, {"SUV", "ILSAM"}) ? in(m.p1, {"VUSK", "TALVIN"}) : in(m.p1, {"SUV", "ILSAM"}));
                for (u32 at : {0x12u, 0x1Au, 0x26u, 0x1Eu, 0x2Au})
                    EXPECT_EQ(colour_at(h, b, orvek + at), fighter_colour(m.p0)) << "seed " << seed << " +" << at;
                // These four heads can replace the second pick's: Vexel by its own draw, the other
                // three by the draw of 12.
                if (m.head != "VEXEL" && m.head != "OKET" && m.head != "TALV" && m.head != "WENDOV")
                    EXPECT_EQ(m.head, m.p1) << "seed " << seed;
            }
        }
        if (!k.funny_switch) EXPECT_TRUE(saw_funny) << "a funny look by the draw";
        EXPECT_TRUE(saw_plain || k.funny_switch);
        EXPECT_TRUE(saw_vexel) << "Vexel's head was drawn";
    }
}

TEST(BuildLook, MixingWritesTheLooksTablesAndTheirData) {
    options o = compact();
    o.unused_slots = {60, 61};
    const built b = build(o);
    harness h(b);
    // The image (not the game's own bytes) has a word in a slot no run holds.
    store_le32(h.rom.data() + b.moves_tables[0] + 4 * 60, 0x12345678);
    // The same tables are written again for each seed, so an unused slot must be set to 0 every
    // time and cannot rely on a fresh area.
    for (u32 seed = 1; seed <= 30; ++seed) {
        build_seed(h, orvek, seed, true);
        const u32 t = load_le32(h.rom.data() + orvek + 4);
        ASSERT_EQ(t, kestrel_looks::look_moves_base) << "Orvek's second record is the catalogue's first";
        EXPECT_EQ(load_le32(h.rom.data() + t + 4 * 60), 0u) << "a slot in no run is 0";
        EXPECT_EQ(load_le32(h.rom.data() + t + 4 * 61), 0u);
        // Every slot of a run comes from one of the fighters' tables.
        for (u32 s : {0u, 59u, 62u, 186u}) {
            const u32 w = load_le32(h.rom.data() + t + 4 * s);
            EXPECT_EQ(w >> 16, s) << "seed " << seed << " slot " << s;
        }
        EXPECT_EQ(h.state.look_row_tables.at(orvek), kestrel_looks::look_rows_base);
        const std::array<u8, 6>& sp = h.state.look_specials.at(orvek);
        for (std::size_t r = 0; r < 5; ++r) EXPECT_NE(sp[r], kestrel_looks::special_none) << "slot rows are all in a run";
        // Row 34 came from a fighter's row table: its kind byte.
        const u32 rows = kestrel_looks::look_rows_base;
        // A row takes 7 bytes and its kind is the byte at +5, so row 34 has it at 7 * 34 + 5 = 243
        // from the table's start. The sixth special must agree with it.
        EXPECT_EQ(h.rom[rows + 7 * 34 + 5], sp[5]);
        EXPECT_EQ(load_le32(h.rom.data() + rows), b.img.le32(b.row_tables[9])) << "row 0 from entry 9's table";
        ASSERT_TRUE(h.state.look_moves_origin.contains(orvek));
        // The origin is the address of a moves table whose first word is the one the build copied
        // into slot 0.
        EXPECT_EQ(load_le32(h.rom.data() + h.state.look_moves_origin.at(orvek)), load_le32(h.rom.data() + t));
    }
}

TEST(BuildLook, TheCopiedSlotMarksAndTheOket31Fix) {
    // Every fighter shares Oket's slot-115 word 3, 1: a copy makes it 125.
    options o = compact();
    built b = build(o);
    // With the same word in each fighter's table the result does not depend on which source the
    // seed picks. The low byte 3 becomes 125, 0x7D, and the 1 above it stays: 0x0103 turns into
    // 0x017D.
    for (u32 f = 0; f < fighters.size(); ++f) b.img.poke32(b.moves_tables[f] + 4 * preset1_slot, 0x00000103);
    harness h(b);
    build_seed(h, orvek, 3, true);
    EXPECT_EQ(load_le32(h.rom.data() + kestrel_looks::look_moves_base + 4 * preset1_slot), 0x0000017Du);
}

/// What a build wrote for the record: its bytes, its moves table and row
/// table (when it has them), and the look's data.
struct built_look {
    std::vector<u8> record, moves, rows;
    std::string name;
    // Kept as optionals so that a look without the entry differs from one whose entry holds zeros.
    std::optional<std::array<u8, 6>> specials;
    std::optional<u32> origin;
    f32 lean = -1.0f;
    bool operator==(const built_look&) const = default;
};

// Copies the look out of the image, so a later build cannot change it. The record must have been
// built: its name and lean are read with at, which throws when they are missing, while row table,
// specials and origin may be absent.
built_look look_of(const harness& h, u32 record) {
    built_look l;
    const auto bytes = [&h](u32 at, u32 n) { return std::vector<u8>(h.rom.begin() + at, h.rom.begin() + at + n); };
    l.record = bytes(record, record_size);
    l.moves = bytes(load_le32(h.rom.data() + record + kestrel_looks::moves_pointer), kestrel_looks::moves_table_size);
    if (const auto r = h.state.look_row_tables.find(record); r != h.state.look_row_tables.end())
        l.rows = bytes(r->second, kestrel_looks::row_table_size);
    l.name = h.state.look_names.at(record);
    if (const auto s = h.state.look_specials.find(record); s != h.state.look_specials.end()) l.specials = s->second;
    if (const auto o = h.state.look_moves_origin.find(record); o != h.state.look_moves_origin.end()) l.origin = o->second;
    l.lean = h.state.look_lean_choice.at(record);
    return l;
}

TEST(BuildLook, ASeedBuildsTheSameBytesWhateverRanBeforeIt) {
    // Preset 1 turns Oket's slot-115 word 3, 1 into 125, 1 for good, the word
    // every other fighter has there; with all of the second run's slots
    // shared, the image then holds a run that is the same in every table.
    options o = compact();
    o.unused_slots = {100};
    for (u32 k = 101; k < kestrel_looks::moves_slots; ++k) o.shared_slots.insert(k);
    built b = build(o);
    // Fighter 3 alone keeps his word, and that is the single difference in the second run, slots
    // 101 to 186. Once preset 1 has changed it the run looks equal in each table, and a build that
    // compared the changed image would draw differently than on its own.
    for (u32 f = 0; f < fighters.size(); ++f)
        if (f != 3) b.img.poke32(b.moves_tables[f] + 4 * preset1_slot, 0x0000017D);
    const auto preset = [](int n) {
        return [n](harness& h) {
            kestrel_looks::context c = h.ctx();
            kestrel_looks::apply_preset_look(c, orvek, n);
        };
    };
    const auto parameter_preset = [](harness& h) {
        kestrel_looks::context c = h.ctx();
        kestrel_looks::apply_param_preset(c, 1, [](u32) {});
    };
    // The earlier work is done on orvek and the look under test is built on orvek_first, so what
    // could carry over is the shared state and tables, not the record itself.
    const auto seed = [](u32 s) { return [s](harness& h) { build_seed(h, orvek, s, true); }; };
    const struct {
        const char* what;
        std::function<void(harness&)> before;
    } befores[] = {{"preset 1", preset(1)}, {"parameter preset 1", parameter_preset}, {"another seed", seed(99)},
                   {"preset 1 and preset 3", [&](harness& h) {
                        preset(1)(h);
                        preset(3)(h);
                    }}};
    for (const u32 s : {5u, 17u, 4242u}) {
        harness alone(b);
        build_seed(alone, orvek_first, s, true);
        const built_look own = look_of(alone, orvek_first);
        for (const auto& x : befores) {
            SCOPED_TRACE(std::string(x.what) + ", seed " + std::to_string(s));
            // A new harness for each entry, so that one kind of earlier work does not add to the
            // next.
            harness h(b);
            x.before(h);
            build_seed(h, orvek_first, s, true);
            EXPECT_TRUE(look_of(h, orvek_first) == own) << look_of(h, orvek_first).name << " made, " << own.name << " alone";
        }
    }
    // In turn the other way, the preset copies what it copies alone.
    harness first(b), second(b);
    preset(1)(first);
    build_seed(second, orvek_first, 5, true);
    preset(1)(second);
    EXPECT_EQ(std::vector<u8>(first.rom.begin() + orvek, first.rom.begin() + orvek + record_size),
              std::vector<u8>(second.rom.begin() + orvek, second.rom.begin() + orvek + record_size));
}

TEST(BuildLook, AnUnusedGroupKeepsTheBasePartAndSaysSo) {
    scoped_env part("QK_PARTLOG", "1");
    options o = compact();
    const built b0 = build(o);
    built b = b0;
    // Group 1 (+0x32) is a model record only in Orvek's records.
    for (const auto& row : kestrel_looks::ziraved_record_names)
        if (std::string(row.name) != "ORVEK") b.img.poke32(row.record + 0x32, 0x12345678);
    harness h(b);
    bool saw_unused = false;
    for (u32 seed = 1; seed <= 20; ++seed) {
        ::testing::internal::CaptureStderr();
        build_seed(h, orvek, seed, false);
        const std::string log = ::testing::internal::GetCapturedStderr();
        std::smatch m;
        // The groups are the source record, its fighter, the remark and the list of parts. When
        // the source is Orvek his part is usable and the checks below do not apply.
        static const std::regex group1(R"(PART fd4f99 group 1 from ([0-9a-f]{6}) (\w+)(.*):(.*)\n)");
        ASSERT_TRUE(std::regex_search(log, m, group1)) << log;
        if (m[2] != "ORVEK") {
            EXPECT_EQ(load_le32(h.rom.data() + orvek + 0x32), b.img.le32(orvek + 0x32));
            EXPECT_EQ(m[3], " (not used)");
            EXPECT_EQ(m[4], " +32 12345678 (-1 polys)");
            saw_unused = true;
        }
    }
    // If all 20 seeds had chosen Orvek for this group, the checks in the loop would never have
    // run.
    EXPECT_TRUE(saw_unused);
}

TEST(BuildLook, TheNameComesFromTheCountsAndTheDominanceFromTheWeights) {
    scoped_env log("QK_RANDLOG", "1");
    scoped_env look("QK_LOOKLOG", "1");
    const built b = build(compact());
    harness h(b);
    for (u32 seed = 1; seed <= 20; ++seed) {
        const made_line m = build_logged(h, orvek, seed, true);
        // The name is worked out again from the logged counts, so the log, the name in the state
        // and look_name must agree.
        EXPECT_EQ(m.name, kestrel_looks::look_name(m.counts, false));
        EXPECT_EQ(h.state.look_names.at(orvek), m.name);
        EXPECT_EQ(h.state.last_head_is_torso, m.head == m.torso);
        EXPECT_GT(h.state.last_dominance, 0.0f);
        EXPECT_LE(h.state.last_dominance, 1.0f);
    }
}

TEST(BuildLook, AHeadSearchWithoutHeadsEndsAndKeepsTheBaseHead) {
    // No playable fighter but Orvek has a head record: a search over one of them ends.
    options o = compact();
    // Leaves heads to Orvek and Oket. A search that insisted on a fighter without one would never
    // end, so giving up and keeping the base's head has to be a valid result.
    for (record_knobs& r : o.records)
        if (r.fighter != "ORVEK" && r.fighter != "OKET") r.head = false;
    const built b = build(o);
    harness h(b);
    const u32 base_head = b.img.le32(orvek + kestrel_looks::head_pointer);
    bool kept = false;
    for (u32 seed = 1; seed <= 300; ++seed) {
        build_seed(h, orvek, seed, true);
        const u32 head = load_le32(h.rom.data() + orvek + kestrel_looks::head_pointer);
        kept = kept || head == base_head;
        // Besides the base's head, the record may hold none, one of the remaining fighters' heads,
        // or an address in 0xF80000 to 0xF8FFFF, in the looks' area.
        EXPECT_TRUE(head == 0 || head == base_head || head == b.heads.at(orvek_first) || head == b.heads.at(0xFD33AF) ||
                    head == b.heads.at(0xFD4843) ||
                    (head >> 16) == 0xF8)
            << std::hex << head;
    }
    EXPECT_TRUE(kept);
}

TEST(BuildLook, PicksWithoutRecordsAreNeverReadAsHeld) {
    scoped_env funny("QK_RANDOM_FUNNY", "1");
    options o = compact();
    // The four fighters of the funny pairs lose their records, while the switch makes each build
    // pick from them. In a debug build held_le32 stops at a record the catalogue lacks, so the
    // loop below also shows that none is read that way.
    for (record_knobs& r : o.records)
        if (r.fighter == "SUV" || r.fighter == "ILSAM" || r.fighter == "VUSK" || r.fighter == "TALVIN") r.present = false;
    const built b = build(o);
    harness h(b);
    for (u32 seed = 1; seed <= 200; ++seed) build_seed(h, orvek, seed, true);
    EXPECT_FALSE(h.state.look_names.at(orvek).empty());
    // The funny picks have no records: their groups keep Orvek's parts.
    EXPECT_EQ(load_le32(h.rom.data() + orvek + 0x12), b.img.le32(orvek + 0x12));
}

TEST(BuildLook, ForcedHeads) {
    const built b = build(compact());
    // The value is read as hexadecimal, in either case and with or without 0x. Text that is no
    // number, such as zz, gives a head pointer of 0.
    const struct {
        const char* value;
        u32 head;
    } cases[]{{"FD1234", 0xFD1234}, {"0x2d0010", 0x2D0010}, {"zz", 0}};
    for (const auto& k : cases) {
        scoped_env force("QK_FORCE_HEAD", k.value);
        harness h(b);
        build_seed(h, orvek, 11, true);
        EXPECT_EQ(load_le32(h.rom.data() + orvek + kestrel_looks::head_pointer), k.head) << k.value;
    }
    // The name is a case of its own: the head pointer becomes 0 and the word at +22 comes from
    // Vexel's record, which has no head record.
    scoped_env force("QK_FORCE_HEAD", "vexel");
    harness h(b);
    build_seed(h, orvek, 11, true);
    EXPECT_EQ(load_le32(h.rom.data() + orvek + kestrel_looks::head_pointer), 0u);
    EXPECT_EQ(load_le32(h.rom.data() + orvek + 22), b.img.le32(0xFD369B + 22));
}

TEST(BuildLook, HostileRecordsAreReadWithinBounds) {
    const built clean = build(compact());
    const u32 end = static_cast<u32>(clean.img.rom.size());
    using kestrel_looks::row_table_size;
    /// What a look built from the spoiled records holds, read from the harness after the build.
    using check = std::function<void(const harness&, const built&, u32 record)>;
    const struct {
        const char* what;
        std::function<void(image&)> spoil;
        check expect;
    } cases[]{
        {"list pointers outside the record",
         [](image& i) {
             for (const auto& row : kestrel_looks::ziraved_record_names) {
                 i.poke32(row.record + 0x5E, 0xFFFFFF00);
                 // 370 is the last offset at which a word still fits in the record, so a list that
                 // starts there has one word inside and the rest outside.
                 i.poke32(row.record + 0x62, row.record + 370);
             }
         },
         // The pointer out of the record is not moved and its list not copied;
         // of the list at +370 only the one word inside the record is.
         [](const harness& h, const built& b, u32 record) {
             const u32 base = record == orvek_first ? orvek_first : orvek;
             EXPECT_EQ(load_le32(h.rom.data() + record + 0x5E), 0xFFFFFF00u);
             EXPECT_EQ(load_le32(h.rom.data() + record + 0x62), record + 370);
             EXPECT_TRUE(std::equal(h.rom.begin() + record + first_list, h.rom.begin() + record + 370,
                                    b.img.rom.begin() + base + first_list))
                 << "the lists' words before +370 are the base's";
         }},
        {"head and moves pointers at the end",
         [end](image& i) {
             for (const auto& row : kestrel_looks::ziraved_record_names) {
                 i.poke32(row.record + kestrel_looks::moves_pointer, 0xFCFFFE);
                 // Two bytes before the end not even one word can be read whole. Orvek's own head
                 // stays valid, so the build still has one to keep.
                 if (std::string(row.name) != "ORVEK") i.poke32(row.record + kestrel_looks::head_pointer, end - 2);
             }
         },
         [end](const harness& h, const built&, u32 record) {
             EXPECT_NE(load_le32(h.rom.data() + record + kestrel_looks::head_pointer), end - 2)
                 << "a head record past the image's end is no head";
         }},
        {"kind bytes above 11",
         [](image& i) {
             // As an index 0xEE would read 4 * 238 = 952 bytes from the start of a table whose 12
             // entries take 48. The address placed there makes such a read succeed, so the test
             // sees wrong rows and not just a failed lookup.
             for (const auto& row : kestrel_looks::ziraved_record_names) i.poke8(row.record + 12, 0xEE);
             // Read as an entry of the kind table, the byte would find kind 0's rows.
             u8 word[4];
             store_le32(word, row_tables_base);
             i.place(kestrel_looks::kind_table + 4 * 0xEE, word, "a row table's address past the kind table");
         },
         // Every pick's rows come from the kind the row tables fall back on.
         [](const harness& h, const built& b, u32 record) {
             const u32 rows = h.state.look_row_tables.at(record);
             const u32 fallback = b.img.le32(kestrel_looks::kind_table + 4 * kestrel_looks::fallback_kind);
             EXPECT_TRUE(std::equal(h.rom.begin() + rows, h.rom.begin() + rows + row_table_size,
                                    b.img.rom.begin() + fallback));
         }},
        {"row tables not whole in the image",
         [end](image& i) {
             // With 7 bytes a row, 100 bytes hold 14 whole rows and the first two bytes of row 14.
             // The rest of that row and all later ones must come out as zeros.
             for (u32 k = 0; k < 12; ++k) i.poke32(kestrel_looks::kind_table + 4 * k, end - 100);
         },
         // The image's last 100 bytes, and zeros for the rows past its end.
         [end](const harness& h, const built& b, u32 record) {
             const u32 rows = h.state.look_row_tables.at(record);
             EXPECT_TRUE(std::equal(h.rom.begin() + rows, h.rom.begin() + rows + 100, b.img.rom.begin() + (end - 100)));
             EXPECT_TRUE(std::all_of(h.rom.begin() + rows + 100, h.rom.begin() + rows + row_table_size,
                                     [](u8 v) { return v == 0; }));
         }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // Each case spoils its own copy, so the damage of one does not reach the next.
        built b = clean;
        k.spoil(b.img);
        harness h(b);
        // HasFailure covers the whole test. Without this, a failure in an earlier case would end
        // this loop after no seed at all; with it, a case stops early only for its own first
        // failure.
        const bool failed_before = HasFailure();
        for (u32 seed = 1; seed <= 40 && (failed_before || !HasFailure()); ++seed)
            for (u32 record : {orvek, orvek_first, qem}) {
                SCOPED_TRACE(testing::Message() << "seed " << seed << " record " << std::hex << record);
                // Emptied so that the range check below sees the writes of this build alone:
                // inside the record, or between 0xF80000 and 0xFC0000.
                h.writer.writes.clear();
                build_seed(h, record, seed, true);
                ASSERT_TRUE(h.state.look_names.contains(record)) << "a look was built";
                // Its record, and its own tables and heads in the looks' area of the image.
                for (const auto& [from, to] : h.writer.writes)
                    ASSERT_TRUE((from >= record && to <= record + record_size) || (from >= 0xF80000 && to <= 0xFC0000))
                        << std::hex << from << "-" << to;
                k.expect(h, b, record);
            }
    }
}

} // namespace
