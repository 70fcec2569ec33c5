#include "core/looks/preset_looks.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "core/looks/cast.h"

namespace kestrel_looks {

namespace {

/// The record each preset copies: for Orvek's second record, for any other.
struct preset_source {
    u32 for_second;
    u32 for_other;
};
constexpr std::array<preset_source, 7> preset_sources{{
    {0xFD33AF, 0xFD4843},  // 1 Oket
    {0xFD3C7B, 0xFD4CA5},  // 2 Talv
    {0xFD3DF9, 0xFD4E23},  // 3 Wendov
    {0xFD510F, 0xFD510F},  // 4 Ossin
    {0xFD5285, 0xFD5285},  // 5 Ledra
    {0xFD53FB, 0xFD53FB},  // 6 Fyor
    {0xFD369B, 0xFD369B},  // 7 Vexel
}};

/// The moves-table slot that preset 1 changes, as the look builder changes copied slots.
constexpr u32 preset1_slot = 0xFC7ACC;
/// A kind byte past the table uses this entry.

/// A built head record: +0 its model table, +60 the value kept from the record's own head record.
constexpr u32 head_record_size = 128;
constexpr u32 head_kept_word = 60;
constexpr u32 head_models = 32;

} // namespace

bool is_preset_source(int preset, u32 record) {
    if (preset < 1 || preset > 7) return false;
    const preset_source& src = preset_sources[static_cast<std::size_t>(preset - 1)];
    return record == src.for_second || record == src.for_other;
}

void apply_preset_look(context& c, u32 r, int n) {
    const cast_table& t = cast(c);
    if (n < 1 || n > 7 || t.held.empty()) return;
    const preset_source& src = preset_sources[static_cast<std::size_t>(n - 1)];
    const u32 s = r == orvek_second ? src.for_second : src.for_other;
    if (!t.held.contains(r) || !t.held.contains(s)) return;
    const std::vector<u8>& from = t.held.at(s);
    looks_state& st = c.state;

    c.write(r, from);
    st.preset_names[r] = record_ziraved_name(s);
    st.look_moves_origin[r] = load_le32(from.data() + moves_pointer);
    const u8 f = from[kind_byte];
    // An entry past the image's end gives no row table.
    const u64 entry = kind_table + 4 * (f < kind_count ? f : fallback_kind);
    if (c.holds(entry, 4)) st.look_row_tables[r] = c.rom_le32(entry);
    if (n == 1 && c.rom_byte(preset1_slot) == 3 && c.rom_byte(preset1_slot + 1) == 1)
        c.write_byte(preset1_slot, 0x7D);
    if (load_le32(from.data() + head_pointer) == 0) make_orvek_head(c, r, load_le32(from.data() + head_model));
}

void make_orvek_head(context& c, u32 r, u32 m) {
    const cast_table& t = cast(c);
    const auto place = std::find_if(std::begin(built_heads), std::end(built_heads),
                                    [r](const built_head& b) { return b.record == r; });
    if (!t.held.contains(r) || place == std::end(built_heads) || area_of(m) != 0x002D) return;
    if (!c.holds(0, place->end)) return;
    const u32 h = load_le32(t.held.at(r).data() + head_pointer);
    u32 kept = 0;
    if (area_of(h) == 0x00FD) {
        // A head record past the image's end builds nothing.
        if (!c.holds(u64{h} + head_kept_word, 4)) return;
        kept = c.rom_le32(u64{h} + head_kept_word);
    }
    std::array<u8, 256> block{};
    store_le32(block.data(), place->table);
    store_le32(block.data() + head_kept_word, kept);
    for (u32 i = 0; i < head_models; ++i) store_le32(block.data() + head_record_size + 4 * i, m);
    static_assert(head_record_size + 4 * head_models == 256);
    c.write(place->head, block);
    c.write_le32(r + head_pointer, place->head);
}

int record_preset(const context& c, u32 r) {
    const looks_state& s = c.state;
    if (const auto a = s.record_assignments.find(r); a != s.record_assignments.end() && a->second.mode == mode_preset)
        return a->second.value;
    if (!s.look_names.contains(r)) return 0;
    const u32 h = c.rom_le32(u64{r} + head_pointer);
    if (area_of(h) == 0x00F8) return 7;
    for (const auto& [held, bytes] : s.catalogue.held) {
        if (load_le32(bytes.data() + head_pointer) != h) continue;
        const std::string_view name = record_ziraved_name(held);
        if (name == "OKET") return 1;
        if (name == "TALV") return 2;
        if (name == "WENDOV") return 3;
        return 0;
    }
    return 0;
}

} // namespace kestrel_looks
