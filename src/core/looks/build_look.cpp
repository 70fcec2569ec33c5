/*
 * Builds one look: a fighter record at a target address, put together from pieces of other
 * fighters' records. A builder lives for one build; run() copies a base record into m_record, and
 * the steps then overwrite single words of that copy and add up, per fighter name, what each one
 * gave. The mixing step writes a moves table and a row table of the look's own into the image, and
 * the record is written after it because it must point at that moves table. All choices come from
 * one random sequence, so adding, dropping or reordering a draw changes every later choice for a
 * seed.
 */
#include "core/looks/build_look.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "core/looks/cast.h"
#include "core/looks/look_names.h"
#include "core/looks/looks_random.h"
#include "core/looks/preset_looks.h"

namespace kestrel_looks {

namespace {

/// A part group: its model-record words, its weight in the dominance and its count towards the name.
struct part_group {
    // Byte offsets into a record. A group of size 1 leaves the second entry as padding, and loops
    // must stop at size or they would overwrite offset 0.
    std::array<u32, 2> offsets;
    std::size_t size;
    f32 name_weight;
    int count_weight;
};
constexpr std::array<part_group, 7> part_groups{{
    {{0x12, 0}, 1, 3.0f, 2},  // the torso
    {{0x32, 0}, 1, 2.0f, 1},
    {{0x1A, 0x26}, 2, 1.0f, 1},
    {{0x1E, 0x2A}, 2, 1.0f, 1},
    {{0x36, 0x42}, 2, 1.0f, 1},
    {{0x3A, 0x46}, 2, 1.0f, 1},
    {{0x3E, 0x4A}, 2, 1.0f, 1},
}};

// Matched against the names in the cast table. A name that has no entry there is never put into
// m_playable.
constexpr std::array<const char*, 8> playable_fighters{"ORVEK", "SUV", "QEM", "VUSK", "TALVIN", "NUVO", "ILSAM", "CORIN"};
// A funny look takes one name from this pair and one from the next, so its first two picks come
// from different pairs.
constexpr std::array<const char*, 2> first_pair{"SUV", "ILSAM"};
constexpr std::array<const char*, 2> second_pair{"VUSK", "TALVIN"};
constexpr std::array<const char*, 3> extra_heads{"OKET", "TALV", "WENDOV"};
constexpr u32 vexel_record = 0xFD369B;
/// A pointer into a record is followed only from this far in.
constexpr u32 list_start_limit = 0x175;
/// The kind table's entry the row tables leave out.
constexpr u32 excluded_kind = 5;

bool is_model_record(u32 w) { return area_of(w) == 0x002D; }

bool in_pair(const std::array<const char*, 2>& pair, const std::string& name) {
    return name == pair[0] || name == pair[1];
}

// A record that is not held and an offset past its end both give absent, so each caller chooses
// its own fallback: 0 for the look's kind, special_none for the row tables.
u8 held_byte(const cast_table& t, u32 record, u32 offset, u8 absent) {
    const auto it = t.held.find(record);
    return it == t.held.end() || offset >= it->second.size() ? absent : it->second[offset];
}

/// One moves table of the image as words; usable when it is a 0xFCxxxx
/// table the image holds whole.
struct moves_words {
    u32 address = 0;
    bool usable = false;
    std::array<u32, moves_slots> word{};
    /// The lowest and highest slot holding each slot's word, to tell a word
    /// that also stands outside a run.
    std::array<u16, moves_slots> first_same{};
    std::array<u16, moves_slots> last_same{};

    // Sorting (word, slot) pairs puts equal words side by side with their slots ascending, so the
    // ends of each group are the lowest and highest slot. A word at slots 2, 7 and 9 gives all
    // three slots first_same 2 and last_same 9. An unusable table keeps its address but its words
    // stay zero.
    void load(const context& c, u32 table) {
        address = table;
        usable = area_of(table) == 0x00FC && c.holds(table, moves_table_size);
        if (!usable) return;
        const std::span<const u8> stock = c.stock(table, moves_table_size);
        std::array<std::pair<u32, u16>, moves_slots> sorted;
        for (u32 k = 0; k < moves_slots; ++k) {
            word[k] = load_le32(stock.data() + 4 * k);
            sorted[k] = {word[k], static_cast<u16>(k)};
        }
        std::sort(sorted.begin(), sorted.end());
        // Each pass handles one group of equal words, [i, j). The inner loop moves j at least one
        // past i, so the outer loop ends.
        for (std::size_t i = 0; i < sorted.size();) {
            std::size_t j = i;
            while (j < sorted.size() && sorted[j].first == sorted[i].first) ++j;
            for (std::size_t k = i; k < j; ++k) {
                first_same[sorted[k].second] = sorted[i].second;
                last_same[sorted[k].second] = sorted[j - 1].second;
            }
            i = j;
        }
    }
    /// Whether the slot's word stands at a slot outside [first, end) too.
    bool stands_outside(int slot, int first, int end) const {
        // The two extremes are enough: if both lie in the run, so does every copy between them.
        // For the run [4, 8), a word at slots 5 and 12 stands outside because 12 >= 8.
        return first_same[static_cast<std::size_t>(slot)] < first || last_same[static_cast<std::size_t>(slot)] >= end;
    }
};

/// One build's working state.
class builder {
public:
    builder(context& c, u32 target) : m_c(c), m_t(cast(c)), m_target(target) {}

    void run();

private:
    // Callers use the result as an index or a fraction, so they rely on it being below n and must
    // not pass 0.
    u32 draw(u32 n) { return looks_random(m_c, n); }
    const std::string& pick(std::size_t i) const { return m_picks[i]; }
    const char* name_of(u32 record) const { return record_ziraved_name(record); }
    // Changes the working copy only; the image sees it at the next m_c.write of the record. The
    // offset is not checked here, so offset + 4 must not exceed record_size.
    void put(u32 offset, u32 value) { store_le32(m_record.data() + offset, value); }

    void pick_fighters();
    void choose_sources();
    void part_groups_step();
    void model_lists();
    void head();
    void force_head();
    void mix();
    void copy_slot(int slot, u32 table, u32 word);
    void name_and_log();

    context& m_c;
    const cast_table& m_t;
    u32 m_target;
    u32 m_base = 0;
    std::array<u8, record_size> m_record{};
    std::vector<std::string> m_all;
    std::vector<std::string> m_playable;
    std::array<std::string, 3> m_picks;
    bool m_funny = false;
    // For each part group, the index 0 to 2 into m_picks of the fighter that gives it.
    std::array<int, 7> m_src{};
    // Points per fighter name, from which the look's name is made. m_weights is kept apart because
    // it also credits the base and records that were not drawn from a pick.
    std::map<std::string, int> m_counts;
    std::map<std::string, f32> m_weights;
    std::string m_torso;
    std::string m_head;
    // For each entry of special_slots, the kind of the fighter its move came from; special_none
    // until a step fills it.
    std::array<u8, 6> m_specials{special_none, special_none, special_none, special_none, special_none, special_none};
    // The mixing's tables.
    std::array<moves_words, 3> m_tables;
    // The kind that belongs to the table at the same index in m_tables.
    std::array<u8, 3> m_fk{};
    std::array<u32, moves_slots> m_moves{};
    int m_empty_commands = 0;
};

void builder::run() {
    // 1. Base and checks.
    m_base = m_target == orvek_first ? orvek_first : orvek_second;
    // The at() calls below throw for a record that is not held, so this return must come before
    // them. It leaves the image and the state untouched.
    if (m_t.records.empty() || m_t.with_head.empty() || !m_t.held.contains(m_target) || !m_t.held.contains(m_base))
        return;

    // 2. The body: the base's bytes, its list pointers moved onto the target, the target's slot byte.
    const std::vector<u8>& base = m_t.held.at(m_base);
    std::copy(base.begin(), base.end(), m_record.begin());
    for (u32 o : list_pointers) {
        const u32 v = load_le32(base.data() + o);
        // A pointer into the base record keeps its distance from the record's start: m_base +
        // 0x100 becomes m_target + 0x100. Pointers to anywhere else stay as they are. The unsigned
        // sum is also right when the target lies below the base, since the wrap cancels out.
        if (v >= m_base && v - m_base < record_size) put(o, m_target - m_base + v);
    }
    m_record[slot_byte] = m_t.held.at(m_target)[slot_byte];

    // 3. The names to pick from.
    for (const auto& entry : m_t.by_ziraved) {
        const std::string& name = entry.first;
        m_all.push_back(name);
        if (std::find_if(playable_fighters.begin(), playable_fighters.end(),
                         [&](const char* p) { return name == p; }) != playable_fighters.end())
            m_playable.push_back(name);
    }
    // Three different picks are needed, and with two names or fewer the redraw loops in
    // pick_fighters() would never end. The target then gets the plain copy of the base.
    if (m_playable.size() <= 2) {
        m_c.write(m_target, m_record);
        return;
    }

    pick_fighters();
    choose_sources();
    part_groups_step();
    model_lists();
    // Without a base head pointer in this area the head step is left out: m_head stays empty, and
    // neither the counts nor the weights get a head's share.
    if (area_of(held_word(m_t, m_base, head_pointer)) == 0x00FD) head();
    force_head();

    // 12. Lean choice and kind.
    m_c.state.look_lean_choice[m_target] = static_cast<f32>(draw(1000)) / 1000.0f;
    // A funny look's picks come from the fixed pairs and need not be in the cast table. In that
    // case the kind noted by an earlier build of this target is dropped.
    if (const auto it = m_t.by_ziraved.find(pick(0)); it != m_t.by_ziraved.end() && !it->second.empty())
        m_c.state.look_kinds[m_target] = held_byte(m_t, it->second.front(), kind_byte, 0);
    else
        m_c.state.look_kinds.erase(m_target);

    // Must come before the write, since it puts the new moves pointer into the record, and before
    // the naming, since it adds to the counts.
    mix();
    m_c.write(m_target, m_record);
    name_and_log();
}

// 4. and 5.: the three fighters, and whether the look is a funny one.
void builder::pick_fighters() {
    const u32 n = static_cast<u32>(m_playable.size());
    m_picks[0] = m_playable[draw(n)];
    do m_picks[1] = m_playable[draw(n)];
    while (m_picks[1] == m_picks[0]);
    do m_picks[2] = m_playable[draw(n)];
    while (m_picks[2] == m_picks[0] || m_picks[2] == m_picks[1]);

    // With the switch on, draw(3) is not made, so the same seed goes on differently than with the
    // switch off.
    m_funny = m_c.state.switches.random_funny.on() || draw(3) == 0;
    if (m_funny) {
        const std::string a = first_pair[draw(2)];
        const std::string b = second_pair[draw(2)];
        if (draw(2) != 0) {
            m_picks[0] = a;
            m_picks[1] = b;
        } else {
            m_picks[0] = b;
            m_picks[1] = a;
        }
        // At least three names are playable and at most two are ruled out, so this ends. The third
        // pick drawn above is replaced because it may equal one of the new two.
        do m_picks[2] = m_playable[draw(n)];
        while (m_picks[2] == m_picks[0] || m_picks[2] == m_picks[1]);
    }
}

// 6. and 7.: which pick gives each group, every pick at least one.
void builder::choose_sources() {
    for (int& s : m_src) s = static_cast<int>(draw(3));
    for (int v = 0; v < 3; ++v) {
        if (std::find(m_src.begin(), m_src.end(), v) != m_src.end()) continue;
        for (;;) {
            const u32 k = draw(7);
            // A group is taken only from a pick that gives more than one, so filling a gap cannot
            // open another. With sources 0 0 0 0 1 1 1 pick 2 is missing; k = 5 makes them 0 0 0 0
            // 1 2 1. Seven groups over at most two values always leave one that can be taken.
            if (std::count(m_src.begin(), m_src.end(), m_src[k]) > 1) {
                m_src[k] = v;
                break;
            }
        }
    }
    const std::string& torso = pick(static_cast<std::size_t>(m_src[0]));
    // True when the torso's fighter is in one pair and the first pick in the other, such as SUV
    // and VUSK.
    const bool crossed = (in_pair(first_pair, torso) && in_pair(second_pair, pick(0))) ||
                         (in_pair(second_pair, torso) && in_pair(first_pair, pick(0)));
    // Groups 0, 2 and 3 then all come from the first pick. This is done after the gaps are filled,
    // so another pick may end up with no group.
    if (m_funny || crossed) m_src[0] = m_src[2] = m_src[3] = 0;
}

// 8. The part groups.
void builder::part_groups_step() {
    for (std::size_t g = 0; g < part_groups.size(); ++g) {
        const part_group& grp = part_groups[g];
        // Drawn even when a funny look ignores it, which keeps the number of draws per group the
        // same. Otherwise three values in four use the group's pick and one uses a record of any
        // name.
        const u32 r = draw(4);
        const bool named = (m_funny && (g == 0 || g == 2 || g == 3)) || r != 0;
        const u32 s = named ? random_record_of(m_c, pick(static_cast<std::size_t>(m_src[g])))
                            : random_record_of_any(m_c, m_all);
        bool used = false;
        for (std::size_t i = 0; i < grp.size; ++i) {
            const u32 o = grp.offsets[i];
            const u32 w = held_word(m_t, s, o);
            // A word is replaced only where the base has a model record too, so a word of another
            // sort in either record leaves the base's word in place.
            if (is_model_record(w) && is_model_record(held_word(m_t, m_base, o))) {
                put(o, w);
                used = true;
            }
        }
        // A record drawn from all names earns no points towards the name, even if that fighter
        // happens to be a pick.
        if (used && named) m_counts[pick(static_cast<std::size_t>(m_src[g]))] += grp.count_weight;
        if (g == 0) m_torso = name_of(s);
        // If no word was taken, the base's part is still in place, so the base gets the weight.
        m_weights[used ? name_of(s) : name_of(m_base)] += grp.name_weight;
        if (m_c.state.switches.part_log.on()) {
            std::fprintf(stderr, "PART %06x group %zu from %06x %s%s:", m_target, g, s, name_of(s),
                         used ? "" : " (not used)");
            for (std::size_t i = 0; i < grp.size; ++i) {
                const u32 w = held_word(m_t, s, grp.offsets[i]);
                std::fprintf(stderr, " +%02x %08x (%d polys)", grp.offsets[i], w, model_polygon_count(m_c, w));
            }
            std::fputc('\n', stderr);
        }
    }
}

// 9. The model lists, from one more record of a pick.
void builder::model_lists() {
    const u32 m = random_record_of(m_c, pick(draw(3)));
    m_weights[name_of(m)] += 1.0f;
    for (u32 o : list_pointers) {
        // Turns the list pointer into an offset within its record. A pointer below the record
        // wraps to a huge unsigned value and fails the limit check, as one too far above does.
        const u32 a = held_word(m_t, m, o) - m;
        const u32 b = held_word(m_t, m_base, o) - m_base;
        if (a > list_start_limit || b > list_start_limit) continue;
        // Both lists are cut where a whole word no longer fits in the record.
        for (u32 k = 0; k < list_words && a + 4 * k + 4 <= record_size && b + 4 * k + 4 <= record_size; ++k) {
            const u32 w = held_word(m_t, m, a + 4 * k);
            if (is_model_record(w) && is_model_record(held_word(m_t, m_base, b + 4 * k))) put(b + 4 * k, w);
        }
    }
}

// 10. The head.
void builder::head() {
    const auto has_head = [&](u32 h) {
        return std::find(m_t.with_head.begin(), m_t.with_head.end(), h) != m_t.with_head.end();
    };
    const bool any = !m_funny && draw(5) == 0;
    // A funny look has its torso from pick 0, so taking the head from pick 1 gives it a head from
    // the other pair.
    const std::string& head_pick = m_funny ? pick(1) : pick(0);
    u32 h = 0;
    bool found = false;
    // The tries are bounded because the names drawn from may have no record with a head at all.
    for (int tries = 0; tries < 100 && !found; ++tries) {
        h = any ? random_record_of_any(m_c, m_all) : random_record_of(m_c, head_pick);
        found = has_head(h);
    }
    if (!found) {
        // The search goes on over the head's pick only when it can end:
        // without a record with a head the look keeps the base's head.
        const auto it = m_t.by_ziraved.find(head_pick);
        if (it == m_t.by_ziraved.end() || std::none_of(it->second.begin(), it->second.end(), has_head)) return;
        do h = random_record_of(m_c, head_pick);
        while (!has_head(h));
    }
    // One value in twelve swaps the head for one of the extra fighters' heads. The name's points
    // below still go to head_pick.
    if (draw(12) == 0) {
        std::vector<u32> extra;
        for (const char* f : extra_heads)
            if (const auto it = m_t.by_ziraved.find(f); it != m_t.by_ziraved.end())
                for (u32 r : it->second)
                    if (has_head(r)) extra.push_back(r);
        if (!extra.empty()) h = extra[draw(static_cast<u32>(extra.size()))];
    }
    put(head_pointer, held_word(m_t, h, head_pointer));
    // Goes back to the base's head model, whatever the earlier steps may have put at this offset.
    put(head_model, held_word(m_t, m_base, head_model));
    m_head = name_of(h);

    // An ordinary look gets here only if its head was drawn from all names, so both draws must
    // hit: one in five, then one in five again.
    const bool vexel_draw = m_funny ? draw(6) == 0 : any && draw(5) == 0;
    if (vexel_draw && m_t.held.contains(vexel_record) && is_model_record(held_word(m_t, vexel_record, head_model)) &&
        is_model_record(held_word(m_t, m_base, head_model))) {
        const u32 model = held_word(m_t, vexel_record, head_model);
        put(head_pointer, 0);
        put(head_model, model);
        m_head = "VEXEL";
        // The head record is built in the image and the record pointed at it there.
        m_c.write(m_target, m_record);
        make_orvek_head(m_c, m_target, model);
        // Reads the record back as it now stands in the image. Without this, the later write of
        // m_record would undo whatever was changed there.
        std::copy_n(m_c.rom.begin() + m_target, record_size, m_record.begin());
    }
    // The points go to the pick the head was meant to come from, the weight to the head really
    // used; the two differ after an extra head or the VEXEL one.
    m_counts[head_pick] += 4;
    m_weights[m_head] += 4.0f;
}

// 11. QK_FORCE_HEAD, looked up at every build.
void builder::force_head() {
    const char* v = std::getenv("QK_FORCE_HEAD");
    if (!v) return;
    // This word clears the head pointer and takes the head model from vexel_record; any other text
    // is read as a hexadecimal head pointer, and text that is no number gives 0. m_head is not
    // changed, so the logs still show the drawn head.
    if (std::strcmp(v, "vexel") == 0) {
        put(head_pointer, 0);
        if (m_t.held.contains(vexel_record)) put(head_model, held_word(m_t, vexel_record, head_model));
        return;
    }
    put(head_pointer, static_cast<u32>(std::strtoul(v, nullptr, 16)));
}

void builder::copy_slot(int slot, u32 table, u32 word) {
    u32 w = word;
    // Notes whose move now fills a special slot. A table that is none of the three picks' leaves
    // special_other, which mix() replaces once the run is done.
    for (std::size_t r = 0; r < std::size(special_slots); ++r) {
        if (special_slots[r].kind != 0 || special_slots[r].number != static_cast<u32>(slot)) continue;
        m_specials[r] = special_other;
        for (std::size_t i = 0; i < 3; ++i)
            if (m_tables[i].address == table) {
                m_specials[r] = m_fk[i];
                break;
            }
    }
    // A word ending in the bytes 01 03 gets 7D as its lowest byte: 0x00000103 becomes 0x0000017D.
    // The result can therefore differ from the word in the source table.
    if ((w & 0xFF) == 3 && ((w >> 8) & 0xFF) == 1) w = (w & ~0xFFu) | 0x7D;
    m_moves[static_cast<std::size_t>(slot)] = w;
}

// 13. The mixed moves table and row table. The fighters' moves tables, the
// kind table and the row tables are read as the game has them (the copy of
// the image's top), not as the image holds them now: a preset changes a
// moves table's byte for good, and a seed must build the same bytes whatever
// ran before it. Only the look's own table keeps its earlier words.
void builder::mix() {
    looks_state& st = m_c.state;
    const auto at = std::find(m_t.records.begin(), m_t.records.end(), m_target);
    // The record's index gives it its own place for both tables, so building the same target again
    // overwrites its earlier tables.
    const u32 k = static_cast<u32>(at - m_t.records.begin());
    const u32 moves_at = look_moves_base + look_moves_stride * k;
    const u32 rows_at = look_rows_base + look_rows_stride * k;
    // Without mixing, the record keeps the base's moves pointer, and the notes of an earlier build
    // are erased so that they do not describe tables no longer in use.
    if (!st.looks_mix || m_t.move_slot_runs.empty() || rows_at + look_rows_stride > look_rows_limit ||
        !m_c.holds(rows_at, look_rows_stride)) {
        st.look_row_tables.erase(m_target);
        st.look_specials.erase(m_target);
        st.look_moves_origin.erase(m_target);
        return;
    }
    const std::vector<std::pair<int, int>>& runs = m_t.move_slot_runs;

    // 1. Which pick each run starts from.
    std::vector<u32> choice(runs.size(), 0);
    std::vector<std::size_t> list;
    // Starts at 1: run 0 keeps choice 0, the first pick. Runs that are the same in every moves
    // table get a free draw; the others are collected to be shared out evenly.
    for (std::size_t j = 1; j < runs.size(); ++j) {
        bool equal = true;
        if (!m_t.moves_tables.empty()) {
            const u32 first = m_t.moves_tables.front();
            for (u32 table : m_t.moves_tables)
                for (int s = runs[j].first; s < runs[j].second && equal; ++s)
                    equal = m_c.stock_le32(u64{table} + 4 * static_cast<u32>(s)) ==
                            m_c.stock_le32(u64{first} + 4 * static_cast<u32>(s));
        }
        if (equal) choice[j] = draw(3);
        else list.push_back(j);
    }
    if (runs.size() <= 1) {
        // The result is not used, but the draw moves the random sequence on; removing it would
        // change all later choices.
        draw(3);
    } else {
        // Shuffles the runs, then deals them out in turn from a random start. With runs 4, 2, 7
        // and v = 1 they get picks 1, 2 and 0, so the picks' shares differ by one at most.
        for (std::size_t i = list.size(); i-- > 1;) std::swap(list[i], list[draw(static_cast<u32>(i + 1))]);
        const u32 v = draw(3);
        for (std::size_t i = 0; i < list.size(); ++i) choice[list[i]] = static_cast<u32>((i + v) % 3);
    }

    // 2. The three fighters' moves tables.
    for (std::size_t i = 0; i < 3; ++i) {
        const u32 r = random_record_of(m_c, pick(i));
        m_tables[i].load(m_c, held_word(m_t, r, moves_pointer));
        // Stays 11 if no held record points at this table. Otherwise the first such record gives
        // the kind, which need not be the record drawn above.
        m_fk[i] = 11;
        for (const auto& [rec, bytes] : m_t.held)
            if (load_le32(bytes.data() + moves_pointer) == m_tables[i].address) {
                m_fk[i] = bytes[kind_byte];
                break;
            }
    }

    // 3. Each run from the table with the fewest empty slots.
    for (u32 s = 0; s < moves_slots; ++s) m_moves[s] = m_c.rom_le32(u64{moves_at} + 4 * s);
    for (std::size_t j = 0; j < runs.size(); ++j) {
        const auto [first, end] = runs[j];
        int best = -1;
        int fewest = 0;
        // Tries the chosen pick first, then the other two in turn; the strict comparison lets the
        // earlier one win a tie. With choice 2 and 3, 3 and 1 empty slots in the order tried, the
        // third table, pick 1, is taken.
        for (u32 d = 0; d < 3; ++d) {
            const int i = static_cast<int>((choice[j] + d) % 3);
            if (!m_tables[static_cast<std::size_t>(i)].usable) continue;
            int zeros = 0;
            for (int s = first; s < end; ++s) zeros += m_tables[static_cast<std::size_t>(i)].word[static_cast<std::size_t>(s)] == 0;
            if (best < 0 || zeros < fewest) {
                best = i;
                fewest = zeros;
            }
        }
        if (best < 0) continue;
        const moves_words& from = m_tables[static_cast<std::size_t>(best)];
        for (int s = first; s < end; ++s) {
            const std::size_t slot = static_cast<std::size_t>(s);
            copy_slot(s, from.address, from.word[slot]);
            // This word is also used outside the run, so another pick's word for the slot is
            // preferred if that one stays within the run. If neither has one, the first copy
            // remains.
            if (from.word[slot] != 0 && from.stands_outside(s, first, end)) {
                for (int d = 1; d < 3; ++d) {
                    const moves_words& other = m_tables[static_cast<std::size_t>((best + d) % 3)];
                    if (other.usable && other.word[slot] != 0 && !other.stands_outside(s, first, end)) {
                        copy_slot(s, other.address, other.word[slot]);
                        break;
                    }
                }
            }
            if (m_moves[slot] != 0) continue;
            // An empty slot: from a pick that has it, else from any fighter's table.
            std::array<std::pair<u32, u32>, 32> candidates;  // table, word
            u32 n = 0;
            for (const moves_words& t : m_tables)
                if (t.usable && t.word[slot] != 0) candidates[n++] = {t.address, t.word[slot]};
            const bool from_picks = n > 0;
            std::size_t filled = 0;
            for (u32 table : m_t.moves_tables) {
                const u32 w = m_c.stock_le32(u64{table} + 4 * slot);
                if (w == 0) continue;
                ++filled;
                // All fighters' tables are looked at only when no pick has the slot. The list
                // stops at 32 entries, but filled goes on counting every table.
                if (!from_picks && n < candidates.size()) candidates[n++] = {table, w};
            }
            if (n == 0) continue;
            const u32 q = draw(n);
            // The slot is filled only if at least half of all moves tables have it: of 20 tables,
            // 10 are enough and 9 leave it empty. The draw comes before this test and is made
            // either way.
            if (2 * filled >= m_t.moves_tables.size()) copy_slot(s, candidates[q].first, candidates[q].second);
        }
        // Special slots of this run filled from a table outside the three picks are credited to
        // the run's main fighter.
        for (std::size_t r = 0; r < std::size(special_slots); ++r)
            if (special_slots[r].kind == 0 && m_specials[r] == special_other &&
                special_slots[r].number >= static_cast<u32>(first) && special_slots[r].number < static_cast<u32>(end))
                m_specials[r] = m_fk[static_cast<std::size_t>(best)];
        m_counts[pick(static_cast<std::size_t>(best))] += 1;
    }

    // 4. Slots in no run are empty; the record takes the table.
    std::array<bool, moves_slots> in_run{};
    for (const auto& [first, end] : runs)
        for (int s = first; s < end; ++s) in_run[static_cast<std::size_t>(s)] = true;
    std::array<u8, moves_table_size> moves_bytes;
    for (u32 s = 0; s < moves_slots; ++s) {
        // Clears words left from the look's earlier table. Only empty slots inside a run count as
        // empty commands for the log.
        if (!in_run[s]) m_moves[s] = 0;
        else m_empty_commands += m_moves[s] == 0;
        store_le32(moves_bytes.data() + 4 * s, m_moves[s]);
    }
    m_c.write(moves_at, moves_bytes);
    put(moves_pointer, moves_at);

    // 5. Where the moves come from.
    st.look_moves_origin.erase(m_target);
    // The first table whose slot 0 matches is noted. If none matches, for instance because
    // copy_slot() changed the word, the look has no entry.
    for (const moves_words& t : m_tables)
        if (t.usable && t.word[0] == m_moves[0]) {
            st.look_moves_origin[m_target] = t.address;
            break;
        }

    // 6. and 7. The row table, row by row from the three fighters' row tables.
    const auto kind_entry = [&](u32 entry) { return m_c.stock_le32(kind_table + 4 * entry); };
    std::array<u32, 3> ct{};
    std::array<u8, 3> ek{};
    for (std::size_t i = 0; i < 3; ++i) {
        // A pick without records has no kind: the fallback's rows, and no kind to note.
        const u8 e = held_byte(m_t, random_record_of(m_c, pick(i)), kind_byte, special_none);
        u32 entry = e;
        ek[i] = e;
        // Kind 3 reads and notes kind 0, and kinds 9 and 10 do the same with kind 1. A kind at or
        // past kind_count reads the fallback's rows but is noted as it is.
        if (e == 3) entry = ek[i] = 0;
        else if (e == 9 || e == 10) entry = ek[i] = 1;
        else if (e >= kind_count) entry = fallback_kind;
        ct[i] = kind_entry(entry);
    }
    const auto row_bytes = [&](u32 table, u32 row, u8* out) {
        for (u32 b = 0; b < row_size; ++b) out[b] = m_c.stock_byte(u64{table} + row_size * row + b);
    };
    std::array<u8, row_table_size> rows;
    const u32 fallback_rows = kind_entry(fallback_kind);
    // Every row starts as the fallback's, so row 0, which the loop below skips, and rows no pick
    // can give are still filled.
    for (u32 row = 0; row < row_count; ++row) row_bytes(fallback_rows, row, rows.data() + row_size * row);
    const u32 excluded = kind_entry(excluded_kind);
    for (u32 row = 1; row < row_count; ++row) {
        std::array<std::size_t, 3> candidates{};
        u32 n = 0;
        for (std::size_t i = 0; i < 3; ++i) {
            const u32 first = m_c.stock_le32(u64{ct[i]} + row_size * row);
            // A row is on offer only if its first word is neither 0 nor all ones. The excluded
            // table is compared by address, so a kind that shares it is left out too.
            if (first != 0 && first != 0xFFFFFFFF && ct[i] != excluded) candidates[n++] = i;
        }
        if (n == 0) continue;
        const std::size_t i = candidates[draw(n)];
        row_bytes(ct[i], row, rows.data() + row_size * row);
        if (row == special_slots[5].number) m_specials[5] = ek[i];
    }
    m_c.write(rows_at, rows);
    st.look_row_tables[m_target] = rows_at;
    st.look_specials[m_target] = m_specials;
}

// 14. to 16. The name, the dominance and the logs.
void builder::name_and_log() {
    looks_state& st = m_c.state;
    const std::string name = look_name(m_counts, st.switches.short_names.on());
    st.look_names[m_target] = name;

    std::string dominant;
    f32 largest = 0.0f;
    f32 sum = 0.0f;
    for (const auto& [n, w] : m_weights) {
        // Names come in map order and only a larger weight replaces the leader, so the first name
        // wins a tie.
        if (dominant.empty() || w > largest) {
            dominant = n;
            largest = w;
        }
        sum += w;
    }
    // Part groups add 10, the model lists 1 and a head 4, so a full look sums to 15; a largest
    // share of 8 gives 8 / 15, about 0.53.
    st.last_dominance = m_weights.empty() || !(sum > 0.0f) ? 1.0f : largest / sum;
    // Two empty names do not count as a match when the look got no head.
    st.last_head_is_torso = !m_head.empty() && m_head == m_torso;

    if (st.switches.look_log.on())
        std::fprintf(stderr, "LOOK %s %.2f %s head %s torso %s\n", name.c_str(), static_cast<double>(st.last_dominance),
                     dominant.c_str(), m_head.c_str(), m_torso.c_str());
    if (st.switches.rand_log.on()) {
        std::fprintf(stderr, "MADE %06x %s+%s+%s %s, %d commands empty, head %s torso %s\n", m_target, pick(0).c_str(),
                     pick(1).c_str(), pick(2).c_str(), name.c_str(), m_empty_commands, m_head.c_str(), m_torso.c_str());
        std::fprintf(stderr, "MADEOF %06x", m_target);
        for (const auto& [n, count] : m_counts) std::fprintf(stderr, " %s:%d", n.c_str(), count);
        std::fputc('\n', stderr);
    }
}

} // namespace

// Each call needs a fresh builder, because the counts, weights and specials start empty and are
// only added to or overwritten during a build.
void build_look(context& c, u32 record) { builder(c, record).run(); }

} // namespace kestrel_looks
