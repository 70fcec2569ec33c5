/*
 * Writes names over the fighters' plates in rows 6 and 7 of the text layer, and given names over
 * the banner in rows 1 and 2 as well. write_ziraved_names finds each player's plate by its tile
 * codes, lays the name out between two caps and, for given names with an undo list, goes on to the
 * banner and the glyph copies. Tile writes there go through tile_writer, which drops columns
 * outside 0..63 and logs the old word. The undo list must reach restore_names unchanged, as its
 * order is what brings the first contents back.
 */
#include "core/looks/plate_names.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "core/looks/cast.h"

namespace kestrel_looks {

namespace {

constexpr s32 top_row = 6;     ///< the plates' top halves
constexpr s32 bottom_row = 7;  ///< ... and bottom halves
constexpr u16 space_top = 0x9B00;
constexpr u16 left_cap = 0x9B03;
constexpr u16 right_cap = 0x9B04;
// A letter takes two tiles, and the lower one has the upper one's code with this bit set: 'A' is
// 0x9B41 over 0x9B51. The bit is clear in the codes plate_code makes, so OR and addition give the
// same result.
constexpr u16 bottom_half = 0x10;
constexpr u16 banner_blank = 0xBF83;
constexpr u16 banner_base = 0x8340;
constexpr u16 banner_glyphs = 832;  ///< the banner font's first pattern, 2 per character
constexpr u32 glyph_first = 0x1B00;
constexpr u32 glyph_count = 128;
constexpr u32 glyph_top_edge = 0x1B41;
constexpr u32 glyph_bottom_edge = 0x1B51;
constexpr u32 pattern_words = 16;
constexpr s32 mark_row_pixels = 48;

/// The text layer's writer: one place for the bounds, the undo log and the marks.
class tile_writer {
public:
    tile_writer(text_layer& layer, std::vector<name_undo>* undo) : m_layer(layer), m_undo(undo) {}

    /// The word at a column and row; 0 outside the layer.
    u16 at(s32 column, s32 row) const {
        // A negative row turns into a huge index here and fails the size check, so only the column
        // needs a range test of its own.
        const u64 i = index(column, row);
        return column >= 0 && column < 64 && i < m_layer.tiles.size() ? m_layer.tiles[i] : 0;
    }
    /// Writes a word of columns 0..63 when it differs, logging and marking it.
    void put(s32 column, s32 row, u16 code) {
        if (column < 0 || column > 63 || row < 0) return;
        const u64 i = index(column, row);
        // Words that already match are neither logged nor marked, so writing the same name again
        // costs no redraw.
        if (i >= m_layer.tiles.size() || m_layer.tiles[i] == code) return;
        // The old word must be logged before put_tile replaces it. Without an undo list the write
        // is meant to stay.
        if (m_undo) m_undo->push_back({static_cast<u32>(i), m_layer.tiles[i]});
        put_tile(m_layer, i, code);
    }
    void put_pair(s32 column, u16 top) {
        put(column, top_row, top);
        put(column, bottom_row, top | bottom_half);
    }

private:
    static u64 index(s32 column, s32 row) { return u64{static_cast<u32>(row)} * row_words + static_cast<u32>(column); }
    text_layer& m_layer;
    std::vector<name_undo>* m_undo;
};

// Masking with 0x1F80 sorts codes into groups of 128. Tiles of the 0x1B00 group count only when
// the tile below is of that group too. Caps and letters written here pass this test, so a plate
// that already carries a name is found again on the next frame.
bool is_plate_tile(u16 code, u16 under) {
    const u16 group = code & 0x1F80;
    return group == 0x1A80 || (group == 0x1B00 && (under & 0x1F80) == 0x1B00);
}

/// The name a player's plate shows without given names; empty for none.
/// A view of the looks' own texts, which stay while the plates are written.
std::string_view look_name_of(const context& c, u32 record) {
    const looks_state& s = c.state;
    // Looks' names count only while looks are on; preset names are tried either way, and the
    // preset records' own names come last. Record 0 has to be ruled out there, or it would match a
    // preset slot that holds 0.
    if (s.looks_on)
        if (const auto n = s.look_names.find(record); n != s.look_names.end()) return n->second;
    if (const auto n = s.preset_names.find(record); n != s.preset_names.end()) return n->second;
    if (record != 0 && (record == s.preset_records[0] || record == s.preset_records[1]))
        return record_ziraved_name(record);
    return {};
}

bool is_letter_or_digit(char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9'); }

/// A banner tile read back as a character; a space for anything else.
char banner_char(u16 code) {
    const u16 low = code & 0xFF;
    if ((code & 1) != 0 || code < 0x8300 || code > 0x83FF) return ' ';
    // The two ranges are the letters and the digits. For 0x83C2, shifting right and masking gives
    // 0x61, and less 32 that is 0x41, 'A'; 0x83A0 gives '0' the same way. Odd codes were turned
    // away above because they are lower halves.
    if ((low < 0xC2 || low > 0xF5) && (low < 0xA0 || low > 0xB3)) return ' ';
    return static_cast<char>(((code >> 1) & 0x7F) - 32);
}

bool glyph_drawn(const text_layer& layer, u32 pattern) {
    const u64 from = u64{pattern} * pattern_words;
    // A pattern that runs past the end of character RAM counts as not drawn, which also keeps the
    // iterators below in range.
    if (from + pattern_words > layer.chars.size()) return false;
    return std::any_of(layer.chars.begin() + static_cast<std::ptrdiff_t>(from),
                       layer.chars.begin() + static_cast<std::ptrdiff_t>(from + pattern_words),
                       [](u16 w) { return w != 0; });
}

/// Whether text[i..] starts with the word.
bool starts(const std::string& text, std::size_t i, std::string_view word) {
    return text.compare(i, word.size(), word) == 0;
}

/// The banner rows of one player: the game's texts cleared and the name written.
void write_banner(text_layer& layer, tile_writer& w, const std::string& name, s32 first, s32 last, s32 name_column) {
    std::string text;
    // One character per column, so an index into text plus first is the tile column. Row 1 is
    // enough, as it holds the upper halves.
    for (s32 x = first; x <= last; ++x) text += banner_char(w.at(x, 1));
    std::vector<bool> clear(text.size(), false);
    const auto mark = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to && i < clear.size(); ++i) clear[i] = true;
    };
    const auto spaces = [&](std::size_t i) {
        while (i < text.size() && text[i] == ' ') ++i;
        return i;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (starts(text, i, "CHALLENGER")) mark(i, i + 10);
        // "CHAMPION" may be followed by a count and "WIN" or "WINS", which go with it. In
        // "CHAMPION 3 WINS" end moves from 8 to 10 after the digit and to 15 after the word.
        // Without a number only the eight letters are cleared.
        if (!starts(text, i, "CHAMPION")) continue;
        std::size_t end = i + 8;
        std::size_t k = spaces(end);
        if (k < text.size() && text[k] >= '0' && text[k] <= '9') {
            while (k < text.size() && text[k] >= '0' && text[k] <= '9') ++k;
            end = k;
            k = spaces(end);
            if (starts(text, k, "WINS")) end = k + 4;
            else if (starts(text, k, "WIN")) end = k + 3;
        }
        mark(i, end);
    }
    // The cells the name will cover are cleared too, so that a space in the name doesn't let the
    // game's text show through.
    for (std::size_t n = 0; n < name.size(); ++n) {
        const s64 x = s64{name_column} + static_cast<s64>(n) - first;
        if (x >= 0 && x < static_cast<s64>(clear.size())) clear[static_cast<std::size_t>(x)] = true;
    }
    for (std::size_t i = 0; i < clear.size(); ++i) {
        if (!clear[i]) continue;
        const s32 x = first + static_cast<s32>(i);
        // Only tiles whose high byte is 0x83 are blanked; other tiles in these rows stay. The
        // blank itself has the high byte 0xBF, so it isn't touched twice.
        for (s32 row = 1; row <= 2; ++row)
            if ((w.at(x, row) >> 8) == 0x83) w.put(x, row, banner_blank);
    }
    // The name is drawn in one font throughout: a single character that is no capital or digit, or
    // whose upper or lower pattern is empty, sends the whole name to the plate font.
    bool banner_font = true;
    for (const char ch : name) {
        if (ch == ' ') continue;
        // For 'A' (65) this is 832 + 130 = 962, or 0x3C2, the low bits of the tile word 0x83C2
        // written for it below.
        const u32 g = banner_glyphs + 2u * static_cast<u8>(ch);
        if (!is_letter_or_digit(ch) || !glyph_drawn(layer, g) || !glyph_drawn(layer, g + 1)) banner_font = false;
    }
    for (std::size_t n = 0; n < name.size(); ++n) {
        const s32 x = name_column + static_cast<s32>(n);
        const char ch = name[n];
        if (banner_font) {
            const u16 top = ch == ' ' ? banner_blank : static_cast<u16>(banner_base + 2 * static_cast<u8>(ch));
            w.put(x, 1, top);
            w.put(x, 2, ch == ' ' ? banner_blank : static_cast<u16>(top + 1));
        } else {
            w.put(x, 1, plate_code(ch));
            w.put(x, 2, plate_code(ch) | bottom_half);
        }
    }
}

} // namespace

void put_tile(text_layer& layer, u64 i, u16 code) {
    if (i >= layer.tiles.size() || layer.tiles[i] == code) return;
    layer.tiles[i] = code;
    if (i < layer.tile_dirty.size()) layer.tile_dirty[i] = 1;
    layer.tiles_changed = true;
}

u16 plate_code(char ch) {
    // The signed cast puts bytes from 0x80 up below 32, so they become spaces; lowercase letters
    // are clamped to 95. Each group of 16 characters lies 32 codes apart, leaving room for the
    // lower halves: 'A' is 65, so 0x9AC0 + 32 * 4 + 1 = 0x9B41.
    const s32 v = std::clamp<s32>(static_cast<signed char>(ch), 32, 95);
    return static_cast<u16>(0x9AC0 + 32 * (v >> 4) + (v & 15));
}

void write_ziraved_names(const context& c, text_layer& layer, const given_names* given,
                         std::vector<name_undo>* undo) {
    // The first test covers both players' record words, the second reaching up to 0x1EB3; the
    // second test makes sure rows 0 to 7 exist.
    if (c.ram_a.size() <= 0x1EFF || layer.tiles.size() < 8 * row_words) return;
    tile_writer w(layer, undo);
    std::array<bool, 2> present{};
    // A half of the screen counts as having a plate only if row 7 holds the codes 0x900, 0x901 and
    // 0x902 side by side, whatever their top bit. Stopping at column 61 keeps j + 2 within the
    // row.
    for (s32 j = 0; j <= 61; ++j)
        if ((w.at(j, 7) & 0x7FFF) == 0x900 && (w.at(j + 1, 7) & 0x7FFF) == 0x901 && (w.at(j + 2, 7) & 0x7FFF) == 0x902)
            present[j <= 31 ? 0 : 1] = true;
    for (int p = 0; p < 2; ++p) {
        const auto i = static_cast<std::size_t>(p);
        std::string_view name;
        bool mark = false;
        if (given) {
            name = given->names[i];
            mark = given->marks[i];
            // Cleared before the checks below, so a player whose plate isn't found this time
            // leaves no old mark position for the host.
            given->mark_pos[i].x.store(-1);
        } else {
            const u32 b = load_le32(c.ram_a.data() + 0x6B0 + 0x1800 * static_cast<u32>(p));
            name = look_name_of(c, b);
        }
        if (name.empty() || !present[i]) continue;
        const s32 half = p == 0 ? 0 : 32;
        s32 g = -1, f = -1;
        for (s32 x = half; x < half + 32; ++x) {
            if (!is_plate_tile(w.at(x, top_row), w.at(x, bottom_row))) continue;
            if (g < 0) g = x;
            f = x;
        }
        if (g < 0) continue;
        // The tile just past the plate's inner end supplies the background that is laid under the
        // new name. If it belongs to a plate group itself, there is no background to copy and the
        // plate is left as it is.
        const s32 h = p == 0 ? f + 1 : g - 1;
        const u16 fill_top = w.at(h, top_row), fill_bottom = w.at(h, bottom_row);
        if ((fill_top & 0x1F80) == 0x1A80 || (fill_top & 0x1F80) == 0x1B00) continue;
        // A look's name from a state may be of any length: the layout is
        // worked out in 64 bits, and only columns 0..63 are visited, so a
        // long name costs no more than one that fills the row.
        const s64 letters = static_cast<s64>(name.size());
        const s64 length = letters + 2 + (mark ? 2 : 0);
        // Player 0's plate keeps its left end and grows to the right, player 1's keeps its right
        // end and grows to the left. With f = 61 and five letters, length is 7, so v is 55, d is
        // 61 and the letters take columns 56 to 60.
        const s64 v = p == 0 ? g : f - length + 1;
        const s64 d = v + length - 1;
        const auto column = [](s64 x) { return static_cast<s32>(std::clamp<s64>(x, -1, 64)); };
        // The background covers the old plate and the new one together, so a shorter name leaves
        // no remains of a longer plate. It has to come before the caps and letters.
        for (s64 x = std::max<s64>(std::min<s64>(v, g), 0); x <= std::max<s64>(f, d) && x <= 63; ++x) {
            w.put(column(x), top_row, fill_top);
            w.put(column(x), bottom_row, fill_bottom);
        }
        w.put_pair(column(v), left_cap);
        w.put_pair(column(d), right_cap);
        s64 text = v + 1;
        s64 first_mark = -1;
        if (mark) {
            // The mark's two blank columns lie on the outer side: before player 0's name and after
            // player 1's.
            first_mark = p == 0 ? v + 1 : v + 1 + letters;
            if (p == 0) text = v + 3;
            w.put_pair(column(first_mark), space_top);
            w.put_pair(column(first_mark + 1), space_top);
            // y is stored before x, because a new x is what tells the reading thread that there is
            // a mark.
            given->mark_pos[i].y.store(mark_row_pixels);
            given->mark_pos[i].x.store(static_cast<s32>(std::clamp<s64>(8 * first_mark + given->extra_columns, -1, 1 << 20)));
        }
        // Starts at the first letter that falls on column 0 or later: with text = -3 the first
        // three letters are skipped.
        for (s64 n = std::max<s64>(0, -text); n < letters && text + n <= 63; ++n)
            w.put_pair(column(text + n), plate_code(name[static_cast<std::size_t>(n)]));
    }
    // Without an undo list the work ends at the plates, as the banner and glyph changes need
    // restoring afterwards.
    if (!given || !undo) return;
    if (given->banner && present[0] && present[1]) {
        const std::string& first = given->names[0];
        const std::string& second = given->names[1];
        if (!first.empty()) write_banner(layer, w, first, 0, 26, 2);
        if (!second.empty())
            write_banner(layer, w, second, 35, 63,
                         static_cast<s32>(std::clamp<s64>(60 - static_cast<s64>(second.size()), -64, 64)));
    }
    copy_name_glyphs(layer, *given, *undo);
}

void copy_name_glyphs(text_layer& layer, const given_names& given, std::vector<name_undo>& undo) {
    if (layer.tiles.size() < 8 * row_words) return;
    // Every word of tile RAM is scanned, not just the plates, so that a pattern in use elsewhere
    // is never overwritten. The names are already written and count as used as well.
    std::array<bool, glyph_count> used{};
    for (const u16 word : layer.tiles) {
        const u32 code = word & 0x3FFF;
        if (code >= glyph_first && code < glyph_first + glyph_count) used[code - glyph_first] = true;
    }
    const auto pattern_word = [&](u32 code, u32 k) -> u16 {
        const u64 i = u64{code} * pattern_words + k;
        return i < layer.chars.size() ? layer.chars[i] : 0;
    };
    const auto put_char = [&](u32 code, u32 k, u16 value) {
        const u64 i = u64{code} * pattern_words + k;
        if (i >= layer.chars.size() || layer.chars[i] == value) return;
        undo.push_back({char_place | static_cast<u32>(i), layer.chars[i]});
        layer.chars[i] = value;
        if (i / pattern_words < layer.char_dirty.size()) layer.char_dirty[i / pattern_words] = 1;
        layer.chars_changed = true;
        ++layer.char_changes;
    };
    tile_writer w(layer, &undo);
    // Indexed by the original letter and shared by both players, so a letter that occurs several
    // times takes one pair of patterns.
    std::array<u16, glyph_count> copy_of{};  // 0: no copy made yet
    u32 next = glyph_first + glyph_count - 1;
    for (int p = 0; p < 2; ++p) {
        const auto i = static_cast<std::size_t>(p);
        if (given.mark_pos[i].x.load() == -1 && given.names[i].empty()) continue;
        for (s32 x = p * 32; x < p * 32 + 32; ++x) {
            const u16 l = w.at(x, top_row);
            const u16 under = w.at(x, bottom_row);
            const u32 m = l & 0x3FFF;
            if (m < glyph_first || m >= glyph_first + glyph_count || (l & 0x10) != 0) continue;
            if ((under & 0x3FFF) != m + 16 || m == 0x1B03 || m == 0x1B04) continue;
            // A letter whose top two and bottom two lines already equal those of 'A' needs no
            // copy.
            if (pattern_word(m, 0) == pattern_word(glyph_top_edge, 0) && pattern_word(m, 1) == pattern_word(glyph_top_edge, 1) &&
                pattern_word(m + 16, 14) == pattern_word(glyph_bottom_edge, 14) &&
                pattern_word(m + 16, 15) == pattern_word(glyph_bottom_edge, 15))
                continue;
            u32 code = copy_of[m - glyph_first];
            if (code == 0) {
                std::optional<u32> found;
                // Searches downwards for a free pair 16 codes apart, the first candidate being
                // 0x1B6F with 0x1B7F. next carries on from letter to letter, so a pair is handed
                // out once.
                for (; next >= glyph_first && next < glyph_first + glyph_count; --next) {
                    if ((next & 0x10) != 0 || next + 16 >= glyph_first + glyph_count) continue;
                    if (!used[next - glyph_first] && !used[next + 16 - glyph_first]) {
                        found = next--;
                        break;
                    }
                }
                // With no pair left, the remaining letters keep the shared glyphs.
                if (!found) return;
                code = *found;
                copy_of[m - glyph_first] = static_cast<u16>(code);
                // The copy takes its outer two lines at top and bottom from 'A' and the rest from
                // the letter itself, which gives the letters one common edge.
                for (u32 k = 0; k < pattern_words; ++k) {
                    put_char(code, k, k < 2 ? pattern_word(glyph_top_edge, k) : pattern_word(m, k));
                    put_char(code + 16, k, k >= 14 ? pattern_word(glyph_bottom_edge, k) : pattern_word(m + 16, k));
                }
            }
            // The top two bits of each tile word are kept; only the pattern number changes.
            w.put(x, top_row, static_cast<u16>((l & 0xC000) | code));
            w.put(x, bottom_row, static_cast<u16>((under & 0xC000) | (code + 16)));
        }
    }
}

void restore_names(text_layer& layer, const std::vector<name_undo>& undo) {
    // One word can be logged several times, as background, then letter, then glyph copy. Walking
    // backwards makes the oldest value the last one written.
    for (auto e = undo.rbegin(); e != undo.rend(); ++e) {
        if ((e->place & char_place) != 0) {
            const u32 i = e->place & 0x3FFFF;
            if (i >= layer.chars.size() || layer.chars[i] == e->old) continue;
            layer.chars[i] = e->old;
            if (i / pattern_words < layer.char_dirty.size()) layer.char_dirty[i / pattern_words] = 1;
            layer.chars_changed = true;
            ++layer.char_changes;
        } else {
            const u32 i = e->place & 0x7FFF;
            if (i >= layer.tiles.size() || layer.tiles[i] == e->old) continue;
            layer.tiles[i] = e->old;
            // Only tile words below 0x4000 set change marks here; the others are put back without
            // one.
            if ((e->place & 0x4000) == 0 && i < layer.tile_dirty.size()) {
                layer.tile_dirty[i] = 1;
                layer.tiles_changed = true;
            }
        }
    }
}

} // namespace kestrel_looks
