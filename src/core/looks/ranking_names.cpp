/*
 * Carries names along with the entries of the ranking table in work RAM and rewrites tiles of the
 * text layer. track_ranking_names compares the table with the snapshot of an earlier call, moves
 * each name with its entry and asks entry_name about new entries. It then passes the names to
 * draw_ranking, which finds the ranking rows by the tiles already in the layer. patch_hud_tiles is
 * independent of that state and works from the players' status, cursor and look assignments.
 */
#include "core/looks/ranking_names.h"

#include <algorithm>
#include <cstring>

#include "core/looks/cast.h"
#include "core/looks/player_looks.h"

namespace kestrel_looks {

namespace {

constexpr u16 blank = 0x0020;
// Digits lie six codes apart and only the first code of each is matched: 7 is 0x84E0 + 42 =
// 0x850A.
constexpr u16 digit_base = 0x84E0;
// A letter takes six codes, two across by three down, so A to Z fill 26 * 6 = 156 codes, 0x8546 to
// 0x85E1.
constexpr u16 letter_first = 0x8546;
constexpr u16 letter_last = 0x85E1;
// Compared with byte 5 of an entry when drawing; names of entries of another kind are kept but not
// drawn.
constexpr u8 named_kind = 11;

/// The word at a column and row of the text layer; 0 outside it.
u16 word_at(const text_layer& layer, s32 column, s32 row) {
    // A negative column or row gives a meaningless index, which the range tests in the return keep
    // from being used.
    const u64 i = u64{static_cast<u32>(row)} * row_words + static_cast<u32>(column);
    return column >= 0 && column < 64 && row >= 0 && i < layer.tiles.size() ? layer.tiles[i] : 0;
}
// Writes outside the 64 by 64 field are dropped, so a column past the edge cannot land in the next
// row.
void put_at(text_layer& layer, s32 column, s32 row, u16 code) {
    if (column < 0 || column > 63 || row < 0 || row > 63) return;
    put_tile(layer, u64{static_cast<u32>(row)} * row_words + static_cast<u32>(column), code);
}

/// The digit of a ranking digit tile, or -1.
int digit_of(u16 code) {
    if (code < digit_base || code > digit_base + 6 * 9 || (code - digit_base) % 6 != 0) return -1;
    return (code - digit_base) / 6;
}
// True only for a letter's top left tile, which marks the first of its three rows; in_letter_font
// accepts all six tiles.
bool is_letter(u16 code) { return code >= letter_first && code <= letter_last && (code - letter_first) % 6 == 0; }
bool in_letter_font(u16 code) { return code >= letter_first && code <= letter_last; }

/// The name a new entry of the kind gets from player p's record; empty for none.
std::string entry_name(const context& c, int p, u8 kind) {
    const looks_state& s = c.state;
    const u32 b = player_record(c, p);
    // The record's kind must equal the entry's, which is what ties a new entry to this player.
    if (b == 0 || !c.holds(u64{b} + kind_byte, 1) || c.rom_byte(u64{b} + kind_byte) != kind) return {};
    // A look's name wins over a preset's, but counts only for Orvek's records while looks are on;
    // preset names apply either way.
    if (s.looks_on && (b == orvek_first || b == orvek_second))
        if (const auto n = s.look_names.find(b); n != s.look_names.end()) return n->second;
    if (const auto n = s.preset_names.find(b); n != s.preset_names.end()) return n->second;
    if (b == s.preset_records[0] || b == s.preset_records[1]) return record_ziraved_name(b);
    return {};
}

// A row counts as an entry when columns 5 and 25 hold digits and column 45 a letter or blank. The
// caller must have checked that work RAM holds the whole table.
void draw_ranking(const context& c, text_layer& layer, const std::array<std::string, ranking_count>& names) {
    const std::span<const u8> table = c.ram_a.subspan(ranking_table, ranking_bytes);
    for (s32 r = 0; r <= 61;) {
        const u16 at45 = word_at(layer, 45, r);
        const int ones = digit_of(word_at(layer, 5, r));
        if (ones < 0 || digit_of(word_at(layer, 25, r)) < 0 || (!is_letter(at45) && at45 != blank)) {
            ++r;
            continue;
        }
        const int tens = digit_of(word_at(layer, 3, r));
        // A tens column without a digit counts as 0: tiles 1 and 2 give rank 12, no digit and 7
        // give rank 7.
        const int rank = ones + (tens > 0 ? 10 * tens : 0);
        // Names over eight letters start left of column 45, so letters left there are cleared
        // first; tiles of other fonts stay.
        for (s32 k = 0; k < 3; ++k)
            for (s32 x = 41; x <= 44; ++x)
                if (in_letter_font(word_at(layer, x, r + k))) put_at(layer, x, r + k, blank);
        bool written = false;
        if (rank >= 1 && rank <= static_cast<int>(ranking_count)) {
            const std::size_t e = static_cast<std::size_t>(rank - 1);
            const std::string& name = names[e];
            if (table[ranking_entry_bytes * e + 5] == named_kind && !name.empty()) {
                const s64 length = static_cast<s64>(name.size());
                // Letters are two columns wide and the field ends at column 60. Eight letters or
                // fewer start at 45, nine at 61 - 18 = 43, ten or more at 41, where the break
                // below cuts the name after its tenth letter.
                s32 x = length <= 8 ? 45 : static_cast<s32>(std::max<s64>(41, 61 - 2 * length));
                for (const char ch : name) {
                    if (x > 59) break;
                    for (s32 k = 0; k < 3; ++k) {
                        const bool letter = ch >= 'A' && ch <= 'Z';
                        // For C in the middle row: 0x8546 + 6 * 2 + 2 = 0x8554 on the left, 0x8555
                        // on the right.
                        const u16 left = letter ? static_cast<u16>(letter_first + 6 * (ch - 'A') + 2 * k) : blank;
                        put_at(layer, x, r + k, left);
                        put_at(layer, x + 1, r + k, letter ? static_cast<u16>(left + 1) : blank);
                    }
                    x += 2;
                }
                // Clears the rest of the field, so that the end of a longer text does not show
                // after a shorter name.
                for (; x <= 60; ++x)
                    for (s32 k = 0; k < 3; ++k) put_at(layer, x, r + k, blank);
                written = true;
            }
        }
        r += written ? 3 : 1;
    }
}

} // namespace

void track_ranking_names(const context& c, text_layer& layer, ranking_memory& r) {
    if (c.ram_a.size() <= ranking_table + ranking_bytes - 1) return;
    const std::span<const u8> table = c.ram_a.subspan(ranking_table, ranking_bytes);
    // The first table seen only serves as the baseline, so entries already in it are not taken for
    // new ones.
    if (!r.taken) {
        std::copy(table.begin(), table.end(), r.snapshot.begin());
        r.taken = true;
    }
    if (!std::equal(table.begin(), table.end(), r.snapshot.begin())) {
        const auto entry = [](std::span<const u8> t, u32 i) { return t.subspan(ranking_entry_bytes * i, ranking_entry_bytes); };
        const std::span<const u8> old_table(r.snapshot);
        std::array<std::string, ranking_count> fresh;
        bool changed = false;
        for (u32 i = 0; i < ranking_count; ++i) {
            const std::span<const u8> now = entry(table, i);
            bool found = false;
            // All 10 bytes must match. Of identical old entries the first one gives the name.
            for (u32 j = 0; j < ranking_count && !found; ++j) {
                if (!std::equal(now.begin(), now.end(), entry(old_table, j).begin())) continue;
                fresh[i] = r.names[j];
                found = true;
            }
            if (found) continue;
            // An entry with its first six bytes unchanged in the same place keeps its name, though
            // its last four bytes differ.
            if (std::equal(now.begin(), now.begin() + 6, entry(old_table, i).begin())) {
                fresh[i] = r.names[i];
                continue;
            }
            for (int p = 0; p < 2 && fresh[i].empty(); ++p) fresh[i] = entry_name(c, p, now[5]);
            changed = changed || !fresh[i].empty();
        }
        for (u32 i = 0; i < ranking_count; ++i) {
            const bool moved = fresh[i] != r.names[i];
            const bool bytes = !std::equal(entry(table, i).begin(), entry(table, i).end(), entry(old_table, i).begin());
            // The version also rises when a named entry's bytes change under an unchanged name.
            changed = changed || moved || (!fresh[i].empty() && !moved && bytes);
        }
        // Names and snapshot are replaced together, because old entry j is looked up by the same
        // index in both.
        r.names = fresh;
        std::copy(table.begin(), table.end(), r.snapshot.begin());
        if (changed) ++r.version;
    }
    // Drawn on every call and not just after a change, so the names return when the screen's tiles
    // are written anew.
    if (std::any_of(r.names.begin(), r.names.end(), [](const std::string& n) { return !n.empty(); }))
        draw_ranking(c, layer, r.names);
}

void patch_hud_tiles(const context& c, text_layer& layer) {
    const looks_state& s = c.state;
    for (int q = 0; q < 2; ++q) {
        const int o = 1 - q;
        if ((player_status(c, q) & 0x08) == 0) continue;
        const bool look = s.looks_on && s.look_assignment[static_cast<std::size_t>(q)].mode != mode_none;
        // 0xFF stands for a cursor that work RAM does not hold, so it cannot pass for position 0
        // below.
        const u8 cursor = c.ram_a.size() > cursor_byte + status_stride * static_cast<u32>(q)
                              ? c.ram_a[cursor_byte + status_stride * static_cast<u32>(q)]
                              : 0xFF;
        bool rectangle = false;
        bool rows = false;
        if (look) {
            // The block at columns 3 to 9 stays when the other player takes part without a look
            // and has the cursor at 0.
            const bool other_plain = (player_status(c, o) & 0x08) != 0 &&
                                     !(s.looks_on && s.look_assignment[static_cast<std::size_t>(o)].mode != mode_none) &&
                                     c.ram_a.size() > cursor_byte + status_stride * static_cast<u32>(o) &&
                                     c.ram_a[cursor_byte + status_stride * static_cast<u32>(o)] == 0;
            if (!other_plain)
                for (s32 y = 37; y <= 44; ++y)
                    for (s32 x = 3; x <= 9; ++x) put_at(layer, x, y, blank);
            rectangle = rows = true;
        } else if (s.param_preset >= 3 && cursor == 0) {
            // At cursor 0, parameter preset 3 changes only the three rows; 4 and above also fill
            // the rectangle.
            rectangle = s.param_preset >= 4;
            rows = true;
        }
        if (rectangle) {
            const s32 top = q == 0 ? 7 : 6, bottom = q == 0 ? 29 : 33;
            const s32 left = q == 0 ? 27 : 3, right = q == 0 ? 58 : 33;
            // Three corners must already hold 0x9800; otherwise the rectangle is not filled.
            if (word_at(layer, left, top) == 0x9800 && word_at(layer, right, top) == 0x9800 &&
                word_at(layer, right, bottom) == 0x9800)
                for (s32 y = top; y <= bottom; ++y)
                    for (s32 x = left; x <= right; ++x) put_at(layer, x, y, 0x9800);
        }
        if (!rows) continue;
        for (s32 j = 0; j < 3; ++j) {
            if (q == 0) {
                constexpr u16 bases[3] = {0x9E00, 0x9E14, 0x9E28};
                // The pattern repeats every three columns and starts on its third tile: column 9
                // gives 0x9E02, column 10 gives 0x9E00.
                for (s32 x = 9; x <= 19; ++x) put_at(layer, x, 31 + j, static_cast<u16>(bases[j] + (x - 4) % 3));
            } else {
                constexpr u16 bases[3] = {0x9FE5, 0x9FFD, 0xA015};
                for (s32 x = 41; x <= 52; ++x)
                    put_at(layer, x, 31 + j, static_cast<u16>(bases[j] + (x - 41) % 3 - (x <= 46 ? 15 : 0)));
            }
        }
    }
}

} // namespace kestrel_looks
