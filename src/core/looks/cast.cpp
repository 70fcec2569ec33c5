/*
 * Builds one catalogue of character records in the board's state and answers questions about it.
 * The first call to cast collects records from the image's stock bytes, keeps a copy of each, and
 * derives from those copies the fighter groups, used move slot runs, move leans and catalogue
 * slots. Later calls hand back the same table, so the held-word readers and the random picks work
 * on copies that image patches do not touch. Record order is fixed by the collect order, and since
 * the picks index into it, that order is part of what a seed means. The polygon counters stand
 * apart and read the current image and the polygon ROM.
 */
#include "core/looks/cast.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "core/looks/looks_random.h"

namespace kestrel_looks {

const std::array<record_name, 26> ziraved_record_names{{
    {0xFD2F45, "QEM"},    {0xFD46CD, "QEM"},    {0xFD30BB, "CORIN"},  {0xFD49B9, "CORIN"},  {0xFD3231, "NUVO"},
    {0xFD454F, "NUVO"},   {0xFD33AF, "OKET"},   {0xFD4843, "OKET"},   {0xFD3525, "VUSK"},   {0xFD4B2F, "VUSK"},
    {0xFD369B, "VEXEL"},  {0xFD3811, "ILSAM"},  {0xFD43D9, "ILSAM"},  {0xFD3987, "SUV"},    {0xFD40E5, "SUV"},
    {0xFD3B05, "TALVIN"}, {0xFD4263, "TALVIN"}, {0xFD3C7B, "TALV"},   {0xFD4CA5, "TALV"},   {0xFD3DF9, "WENDOV"},
    {0xFD4E23, "WENDOV"}, {0xFD3F6F, "ORVEK"},  {0xFD4F99, "ORVEK"},  {0xFD510F, "OSSIN"},  {0xFD5285, "LEDRA"},
    {0xFD53FB, "FYOR"},
}};

const std::array<u32, 12> record_part_offsets{0x12, 0x32, 0x1A, 0x26, 0x1E, 0x2A, 0x36, 0x42, 0x3A, 0x46, 0x3E, 0x4A};

namespace {

/// Offered ahead of the record list: Orvek's second and first record.
/// Offered after it: the three unfinished bosses.
constexpr std::array<u32, 3> boss_records{0xFD510F, 0xFD5285, 0xFD53FB};
/// The catalogue is empty unless the image is longer than the record list's last byte.
constexpr u32 record_list_end = 0xFD2EF6;
/// Records whose part words at these offsets are all model records count.
constexpr std::array<u32, 3> required_parts{18, 26, 54};
/// Records past this many get no catalogue slot.
constexpr std::size_t slotted_records = 64;

/// The collect step: accepts a record address once, holding its bytes.
void collect(const context& c, cast_table& t, u32 a) {
    if (area_of(a) != 0x00FD || !c.holds(a, record_size)) return;
    // An address offered a second time keeps its first position, so offering order decides both
    // the record's index and its place in its fighter's list.
    if (t.held.contains(a)) return;
    const std::span<const u8> bytes = c.stock(a, record_size);
    for (u32 o : required_parts)
        if (area_of(load_le32(bytes.data() + o)) != 0x002D) return;
    t.held.emplace(a, std::vector<u8>(bytes.begin(), bytes.end()));
    t.records.push_back(a);
    if (area_of(load_le32(bytes.data() + head_pointer)) == 0x00FD) t.with_head.push_back(a);
    const u32 m = load_le32(bytes.data() + moves_pointer);
    // Records can share a moves table; it is listed once, so the slot scan reads it once.
    if (area_of(m) == 0x00FC && c.holds(m, moves_table_size) &&
        std::find(t.moves_tables.begin(), t.moves_tables.end(), m) == t.moves_tables.end())
        t.moves_tables.push_back(m);
}

void log_cast(const cast_table& t) {
    for (u32 r : t.records) {
        const std::vector<u8>& h = t.held.at(r);
        std::fprintf(stderr, "CAST %06x %s head %06x moves %06x\n", r, record_ziraved_name(r),
                     load_le32(h.data() + head_pointer), load_le32(h.data() + moves_pointer));
    }
}

void log_parts(const context& c, const cast_table& t) {
    for (u32 r : t.records) {
        const std::vector<u8>& h = t.held.at(r);
        std::fprintf(stderr, "REC %06x %-7s", r, record_ziraved_name(r));
        for (u32 o : record_part_offsets) std::fprintf(stderr, " %02x:%d", o, model_polygon_count(c, load_le32(h.data() + o)));
        std::fputc('\n', stderr);
    }
}

/// A slot is used when some moves table holds a word there.
void find_slot_runs(const context& c, cast_table& t) {
    // Runs are half-open pairs. With five slots of which 0, 1 and 3 are used, k = 2 closes (0, 2),
    // k = 4 closes (3, 4), and nothing is left for the line after the loop. That line closes a run
    // reaching the last slot. Without moves tables no run is added.
    int start = 0;
    for (int k = 0; k < static_cast<int>(moves_slots); ++k) {
        bool used = false;
        for (u32 m : t.moves_tables) used = used || c.stock_le32(u64{m} + 4 * static_cast<u32>(k)) != 0;
        if (used) continue;
        if (start < k) t.move_slot_runs.emplace_back(start, k);
        start = k + 1;
    }
    if (start < static_cast<int>(moves_slots)) t.move_slot_runs.emplace_back(start, static_cast<int>(moves_slots));
}

// A move id has a usable lean only while every record offering it agrees. If one offers -6 and a
// later one 0, the entry becomes NaN, which marks the conflict whatever is offered afterwards.
void offer_lean(cast_table& t, u16 id, f32 lean) {
    const auto [it, added] = t.lean_by_move.try_emplace(id, lean);
    // NaN never equals anything, so a NaN stays one.
    if (!added && !(it->second == lean)) it->second = std::numeric_limits<f32>::quiet_NaN();
}

void find_leans(context& c, cast_table& t) {
    for (u32 r : t.records) {
        const f32 lean = record_lean(c.state, r);
        const std::vector<u8>& h = t.held.at(r);
        const u32 m = load_le32(h.data() + moves_pointer);
        if (area_of(m) == 0x00FC && c.holds(m, moves_table_size)) {
            for (u32 k = 0; k < moves_slots; ++k) {
                // Only the low 16 bits of a moves word are the id; a word whose low half is zero
                // offers nothing.
                const u16 id = trunc16(c.stock_le32(u64{m} + 4 * k));
                if (id != 0) offer_lean(t, id, lean);
            }
        }
        const u8 f = h[kind_byte];
        if (f >= kind_count) continue;
        // An entry that does not lie whole in the image gives no row table.
        const u64 entry = kind_table + 4u * f;
        if (!c.holds(entry, 4)) continue;
        const u64 rows = c.stock_le32(entry);
        // The rows end at the first one whose leading word is outside the image, so a bad table
        // address costs only the remaining rows.
        for (u32 j = 0; j < row_count && c.holds(rows + row_size * j, 4); ++j) {
            const u32 v = c.stock_le32(rows + row_size * j);
            if (v != 0xFFFFFFFF && trunc16(v) != 0) offer_lean(t, trunc16(v), lean);
        }
    }
}

} // namespace

const char* record_ziraved_name(u32 record) {
    for (const record_name& row : ziraved_record_names)
        if (row.record == record) return row.name;
    return "???";
}

cast_table& cast(context& c) {
    cast_table& t = c.state.catalogue;
    if (t.built) return t;
    // Set before the size check, so a too short image leaves an empty table that later calls
    // return without trying again.
    t.built = true;
    if (c.rom.size() <= record_list_end) return t;

    // Changing the order of these three loops would change which record a given draw picks and
    // which catalogue slot it gets.
    for (u32 a : orvek_records) collect(c, t, a);
    for (u32 i = 0; i < record_list_count; ++i) collect(c, t, c.stock_le32(record_list + 4 * i));
    for (u32 a : boss_records) collect(c, t, a);

    for (u32 r : t.records) t.by_ziraved[record_ziraved_name(r)].push_back(r);
    if (c.state.switches.cast_log.on()) log_cast(t);
    if (c.state.switches.part_log.on()) log_parts(c, t);

    // Both scans need the finished record list, and the slot scan also needs the moves tables
    // gathered by collect.
    find_slot_runs(c, t);
    find_leans(c, t);

    const std::size_t slotted = std::min(slotted_records, t.records.size());
    for (std::size_t k = 0; k < slotted; ++k) {
        const u32 r = t.records[k];
        // The index supplies bit 0 and bits 3 to 7, the record's own byte bits 1 and 2. Index 5
        // with own bits 4 gives 16 + 1 + 4 = 21. Index 63 reaches at most 248 + 1 + 6 = 255, so 64
        // records just fill a byte, and no two share a value because the index bits differ.
        t.record_slots[r] = static_cast<u8>(((k >> 1) << 3) | (k & 1) | (t.held.at(r)[slot_byte] & 6));
    }
    return t;
}

u32 held_le32(const cast_table& t, u32 record, u32 offset) {
    const auto it = t.held.find(record);
    // The sum is made in 64 bits, so an offset near the top of the u32 range cannot wrap past the
    // check.
    if (it == t.held.end() || u64{offset} + 4 > it->second.size()) {
        assert(!"held_le32: a record the catalogue does not hold");
        return 0;
    }
    return load_le32(it->second.data() + offset);
}

u32 held_word(const cast_table& t, u32 record, u32 offset) {
    const auto it = t.held.find(record);
    if (it == t.held.end() || u64{offset} + 4 > it->second.size()) return 0;
    return load_le32(it->second.data() + offset);
}

u32 random_record_of(context& c, const std::string& fighter) {
    const cast_table& t = cast(c);
    // Looked up, never inserted: an empty entry would show in every later list of names.
    const auto it = t.by_ziraved.find(fighter);
    if (it == t.by_ziraved.end() || it->second.empty()) {
        looks_random(c, 0);
        return 0;
    }
    const std::vector<u32>& records = it->second;
    return records[looks_random(c, static_cast<u32>(records.size()))];
}

u32 random_record_of_any(context& c, const std::vector<std::string>& fighters) {
    // The draw comes before the empty check, so an empty list still uses one call. A filled list
    // uses two, the second inside random_record_of.
    const u32 i = looks_random(c, static_cast<u32>(fighters.size()));
    if (fighters.empty()) return 0;
    return random_record_of(c, fighters[i]);
}

// For example "FD3811:-6,0xFD3987" gives 0xFD3811 with -6 and 0xFD3987 with 0, because a missing
// lean counts as 0.
std::vector<std::pair<u32, f32>> parse_leans(const char* text) {
    std::vector<std::pair<u32, f32>> entries;
    if (!text) return entries;
    const char* p = text;
    const char* const end = text + std::strlen(text);
    while (p < end) {
        while (p < end && std::isspace(static_cast<unsigned char>(*p))) ++p;
        // from_chars takes no 0x prefix in base 16: it would read the 0 and stop at the x.
        if (end - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
        u32 record = 0;
        const auto [after, error] = std::from_chars(p, end, record, 16);
        if (error != std::errc{}) break;
        p = after;
        f32 lean = 0.0f;
        if (p < end && *p == ':') {
            ++p;
            // from_chars also refuses a leading plus, so it is stepped over by hand.
            if (p < end && *p == '+') ++p;
            const auto [lean_end, lean_error] = std::from_chars(p, end, lean);
            if (lean_error == std::errc{}) p = lean_end;
            else lean = 0.0f;
        }
        entries.emplace_back(record, lean);
        if (p == end || *p != ',') break;  // a character that is no separator ends the list
        while (p < end && *p == ',') ++p;
    }
    return entries;
}

f32 record_lean(looks_state& s, u32 record) {
    // The variable is parsed once and kept in the switches. The first entry for a record wins, and
    // an entry of 0 overrides a built-in lean.
    if (!s.switches.leans) s.switches.leans = parse_leans(std::getenv("QK_LEAN"));
    for (const auto& [r, lean] : *s.switches.leans)
        if (r == record) return lean;
    switch (record) {
    case 0xFD3811:
    case 0xFD43D9: return -6.0f;
    case 0xFD3987:
    case 0xFD40E5: return -8.0f;
    case 0xFD3B05:
    case 0xFD4263: return -10.0f;
    default: return 0.0f;
    }
}

int model_polygon_count(const context& c, u32 model_record) {
    if (area_of(model_record) != 0x002D || !c.holds(model_record, 12)) return -1;
    return model_polygons(c, c.rom_le32(model_record + 8) & 0x7FFFFF);
}

int model_polygons(const context& c, u32 w) {
    const std::span<const u8> poly = c.polygon_rom;
    int count = 0;
    // Polygons are ten words apart, starting six words into the model: address 100 tests words
    // 106, 116 and so on. A word with both low bits clear ends the model, and the size test keeps
    // every read inside the ROM.
    for (u64 i = u64{w} + 6; count < 4096 && (i + 1) * 4 <= poly.size(); i += 10) {
        if ((load_le32(poly.data() + i * 4) & 3) == 0) break;
        ++count;
    }
    return count;
}

} // namespace kestrel_looks
