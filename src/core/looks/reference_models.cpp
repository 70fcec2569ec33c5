/*
 * Gathers the model addresses that the game's own character records lead to, and finds the most
 * frequent colour code in the reference fighter's parts. collect_reference_models follows one
 * record's part words, head record and two lists into a set, and is_reference_record fills that
 * set on its first call and afterwards only looks addresses up. skin_colour goes from the held
 * reference record through look_record_link to the polygon ROM. Both results stay in the looks
 * state, so later changes to the image do not alter them.
 */
#include "core/looks/reference_models.h"

#include <array>

#include "core/looks/cast.h"

namespace kestrel_looks {

namespace {

constexpr std::array<u32, 5> further_records{orvek_second, orvek_first, 0xFD510F, 0xFD5285, 0xFD53FB};
// Offsets of part words in the record, four bytes apart, with 0x22 and 0x2E left out.
constexpr std::array<u32, 14> skin_parts{0x0E, 0x12, 0x16, 0x1A, 0x1E, 0x26, 0x2A,
                                         0x32, 0x36, 0x3A, 0x3E, 0x42, 0x46, 0x4A};
constexpr u32 max_polygons = 4096;

/// Adds the model addresses of a run of model record words, stopping at the first other word.
void walk_words(const context& c, u64 start, u32 count, std::unordered_set<u32>& set) {
    for (u32 i = 0; i < count; ++i) {
        const u64 at = start + 4 * i;
        if (!c.holds(at, 4)) return;
        const u32 v = c.stock_le32(at);
        if (area_of(v) != 0x002D) return;
        // A model record cut off by the image's end is passed over, but the walk goes on.
        if (c.holds(v, 12)) set.insert(look_record_link(c.rom, v));
    }
}

// Bits 17 to 20 become the low four bits and bit 22 becomes bit 7: a field of 5 with bit 22 set
// gives 0x85.
u8 polygon_colour(u32 w) { return static_cast<u8>(((w >> 17) & 0x0F) | ((w >> 15) & 0x80)); }

} // namespace

u32 look_record_link(std::span<const u8> rom, u64 record) {
    return record + 12 > rom.size() ? 0 : load_le32(rom.data() + record + 8) & 0x7FFFFF;
}

void collect_reference_models(const context& c, u32 a, std::unordered_set<u32>& set) {
    if (area_of(a) != 0x00FD || !c.holds(a, record_size)) return;
    // Covers the words at 0x12 to 0x4E. Unlike in walk_words, a word that is no model record is
    // skipped without ending the loop.
    for (u32 i = 0; i < 16; ++i) {
        const u32 v = c.stock_le32(u64{a} + 0x12 + 4 * i);
        if (area_of(v) == 0x002D && c.holds(v, 12)) set.insert(look_record_link(c.rom, v));
    }
    const u32 h = c.stock_le32(u64{a} + head_pointer);
    if (area_of(h) == 0x00FD) walk_words(c, u64{h} + 0x40, head_words, set);
    for (const u32 offset : {0x5Eu, 0x62u}) {
        const u32 p = c.stock_le32(u64{a} + offset);
        if (area_of(p) == 0x00FD) walk_words(c, p, list_words, set);
    }
}

bool is_reference_record(context& c, u32 model) {
    looks_state& s = c.state;
    if (!s.reference_models_built) {
        collect_reference_models(c, reference_record, s.reference_models);
        for (const u32 r : further_records) collect_reference_models(c, r, s.reference_models);
        for (u32 i = 0; i < record_list_count; ++i) {
            const u32 r = c.stock_le32(record_list + 4 * i);
            if (r != reference_record) collect_reference_models(c, r, s.reference_models);
        }
        // look_record_link gives 0 for a record past the image, so address 0 counts as a reference
        // model.
        s.reference_models.insert(0);
        s.reference_models_built = true;
    }
    return s.reference_models.contains(model);
}

s32 skin_colour(context& c) {
    looks_state& s = c.state;
    // -2 means not worked out yet, while -1 is a kept result. Storing -1 first makes the early
    // returns below final too.
    if (s.skin_colour_cache != -2) return s.skin_colour_cache;
    s.skin_colour_cache = -1;
    const cast_table& t = cast(c);
    const auto held = t.held.find(reference_record);
    if (held == t.held.end()) return -1;
    std::array<u32, 256> counts{};
    bool counted = false;
    const std::span<const u8> poly = c.polygon_rom;
    for (const u32 offset : skin_parts) {
        if (offset + 4 > held->second.size()) continue;
        const u32 v = load_le32(held->second.data() + offset);
        if (area_of(v) != 0x002D || !c.holds(v, 12)) continue;
        const u64 m = look_record_link(c.rom, v);
        for (u32 e = 0; e < max_polygons; ++e) {
            // Counted in 32-bit words: the first polygon's word is at m + 6 and each next one 10
            // further, so the third is at m + 26.
            const u64 index = m + 6 + 10 * u64{e};
            if ((index + 1) * 4 > poly.size()) break;
            const u32 w = load_le32(poly.data() + index * 4);
            // Zero in the low two bits ends the model's polygons; max_polygons bounds the walk
            // when no such word comes.
            if ((w & 3) == 0) break;
            ++counts[polygon_colour(w)];
            counted = true;
        }
    }
    if (!counted) return -1;
    s32 best = 0;
    // The strict comparison lets the lowest code win a tie.
    for (s32 code = 1; code < 256; ++code)
        if (counts[static_cast<std::size_t>(code)] > counts[static_cast<std::size_t>(best)]) best = code;
    s.skin_colour_cache = best;
    return best;
}

} // namespace kestrel_looks
