// The select-screen tile patch: a picture of the board's own laid over the
// game's 8 x 7 tile graphic while it is on screen, with the game's words put
// back when it goes away or moves. Words the game changed since they were
// patched are left as the game wrote them.

#include <map>
#include <optional>

#include "core/board/kestrel.h"

namespace {

using patch = tile_patch_state;

constexpr u32 picture_width = patch::columns * 8;
constexpr u32 picture_height = patch::rows * 8;
constexpr u16 first_tile = 0xB080;
constexpr u32 tile_row = 64;                   // tile RAM words per row
// A search reads at most seven rows down and one word in, so the last index touched is 0x3DFF + 7
// * 64 + 1 = 0x3FC0.
constexpr u32 search_end = 0x3DFF;             // last start index searched
constexpr u32 pattern_base = 0x30800;          // char RAM index of pattern 0
constexpr u32 palette_base = 1552;             // entry of colour index 0
// Fills the palette entries that no colour claims, but bit 15 is also set in each colour of the
// picture, so the bit alone doesn't mark an unused entry.
constexpr u16 transparent = 0x8000;

/// Pattern number of each cell, row by row.
constexpr u8 cell_pattern[patch::rows][patch::columns] = {
    {0, 1, 2, 3, 4, 5, 6},         {7, 8, 9, 10, 11, 12, 13},     {50, 14, 15, 16, 17, 18, 19},
    {51, 20, 21, 22, 23, 24, 25},  {52, 26, 27, 28, 29, 30, 31},  {53, 32, 33, 34, 35, 36, 37},
    {54, 38, 39, 40, 41, 42, 55},  {43, 44, 45, 46, 47, 48, 49},
};

u32 tile_index(u32 position, u32 cell) { return patch::cell_index(position, cell); }

} // namespace

// Expects picture_width * picture_height pixels, row by row, and ignores the top byte of each;
// null only removes the patch. An applied patch is taken back first, because the restore compares
// memory with the contents of tile_patch, which are replaced below. The new picture reaches memory
// with the next apply_tile_patch.
bool kestrel::set_tile_patch(const u32* pixels) {
    if (tile_patch.applied) {
        tile_patch.installed = false;
        apply_tile_patch();
    }
    tile_patch.installed = false;
    if (!pixels) return true;

    // Colour indexes 1..15 in order of first appearance.
    std::map<u32, u8> index_of;
    std::array<u8, picture_width * picture_height> indexed{};
    // Built in a copy, so a picture with too many colours returns false without leaving tile_patch
    // half filled. The former picture is no longer installed by then.
    patch p = tile_patch;
    p.palette.fill(transparent);
    for (u32 i = 0; i < indexed.size(); ++i) {
        const u32 rgb = pixels[i] & 0xFFFFFF;
        auto [it, added] = index_of.try_emplace(rgb, static_cast<u8>(index_of.size() + 1));
        if (added) {
            if (it->second >= patch::colours) return false;
            const u32 r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
            // Each channel keeps its top five bits, with blue highest: 0xFF8000 gives red 31,
            // green 16, blue 0 and so 0x821F.
            p.palette[it->second] = static_cast<u16>(transparent | ((b >> 3) << 10) | ((g >> 3) << 5) | (r >> 3));
        }
        indexed[i] = it->second;
    }

    for (u32 j = 0; j < patch::rows; ++j) {
        for (u32 k = 0; k < patch::columns; ++k) {
            // The table holds each number from 0 to 55 once, so no two cells share a pattern.
            const u32 n = cell_pattern[j][k];
            p.tiles[j * patch::columns + k] = static_cast<u16>(first_tile + n);
            for (u32 l = 0; l < 8; ++l) {
                // Leftmost pixel in the top nibble.
                u32 row = 0;
                for (u32 x = 0; x < 8; ++x) row = (row << 4) | indexed[(8 * j + l) * picture_width + 8 * k + x];
                // Two words per pixel row, left half first: indexes 1 to 8 pack to 0x12345678 and
                // are stored as 0x1234, 0x5678.
                p.patterns[n * patch::pattern_words + 2 * l] = static_cast<u16>(row >> 16);
                p.patterns[n * patch::pattern_words + 2 * l + 1] = static_cast<u16>(row);
            }
        }
    }
    p.installed = true;
    tile_patch = p;
    return true;
}

// Looks for the graphic anew on each call, then applies, refreshes, moves or restores the patch to
// suit. The lowest matching index wins.
void kestrel::apply_tile_patch() {
    std::optional<u32> found;
    if (tile_patch.installed) {
        const std::vector<u16>& t = tiles.tile_ram;
        for (u32 i = 0; i <= search_end && !found; ++i) {
            bool match = true;
            // The patch's own top row is also first_tile + 0 to 6, so the graphic is still found
            // once it is patched.
            for (u32 k = 0; k < patch::columns && match; ++k) match = t[i + k] == first_tile + k;
            // Lower rows are tested in their second column only, and any word from 0xB080 to
            // 0xB0FF passes, which covers the patch's own tiles.
            for (u32 r = 1; r < patch::rows && match; ++r) match = (t[i + tile_row * r + 1] & 0xFF80) == first_tile;
            if (match) found = i;
        }
    }
    if (!found) {
        if (tile_patch.applied) tile_patch_restore();
        return;
    }
    if (!tile_patch.applied) {
        tile_patch_apply_at(*found);
    } else if (static_cast<u32>(tile_patch.position) == *found) {
        tile_patch_refresh();
    } else {
        // Must come before the new apply, which overwrites position and the saved words that
        // belong to the old place.
        tile_patch_restore();
        tile_patch_apply_at(*found);
    }
}

// Saves everything before the first write. The refresh saves only words that differ from the
// patch, so without this full copy a word that already matched would keep a stale saved value.
void kestrel::tile_patch_apply_at(u32 index) {
    patch& p = tile_patch;
    for (u32 w = 0; w < p.patterns.size(); ++w) p.saved_patterns[w] = tiles.char_ram[pattern_base + w];
    for (u32 c = 0; c < patch::colours; ++c) p.saved_palette[c] = palette_ram[palette_base + c];
    for (u32 cell = 0; cell < patch::cells; ++cell) p.saved_tiles[cell] = tiles.tile_ram[tile_index(index, cell)];
    p.position = static_cast<s32>(index);
    p.applied = true;
    tile_patch_refresh();
}

namespace {

void mark_pattern_word(tile_layers& t, u32 index) {
    // Marks are kept per pattern, while char_changes counts single words.
    t.char_dirty[index / tile_patch_state::pattern_words] = 1;
    ++t.char_changes;
    t.chars_changed = true;
}

void mark_tile_word(tile_layers& t, u32 index) {
    // Only the four maps carry marks.
    if (index < tile_layers::marked_tile_words) t.tile_dirty[index] = 1;
    t.tiles_changed = true;
}

} // namespace

void kestrel::tile_patch_refresh() {
    patch& p = tile_patch;
    for (u32 w = 0; w < p.patterns.size(); ++w) {
        u16& word = tiles.char_ram[pattern_base + w];
        if (word == p.patterns[w]) continue;
        // A word that differs was written by the game since the last refresh, so it becomes the
        // one to put back later.
        p.saved_patterns[w] = word;
        word = p.patterns[w];
        mark_pattern_word(tiles, pattern_base + w);
    }
    // Picture colours start at index 1, so entry 0 is neither changed here nor put back by the
    // restore.
    for (u32 c = 1; c < patch::colours; ++c) {
        if (palette_ram[palette_base + c] == p.palette[c]) continue;
        p.saved_palette[c] = palette_ram[palette_base + c];
        palette_write(palette_base + c, p.palette[c], 0xFFFF);
    }
    for (u32 cell = 0; cell < patch::cells; ++cell) {
        const u32 i = tile_index(static_cast<u32>(p.position), cell);
        u16& word = tiles.tile_ram[i];
        if (word == p.tiles[cell]) continue;
        p.saved_tiles[cell] = word;
        word = p.tiles[cell];
        mark_tile_word(tiles, i);
    }
}

void kestrel::tile_patch_restore() {
    patch& p = tile_patch;
    for (u32 w = 0; w < p.patterns.size(); ++w) {
        u16& word = tiles.char_ram[pattern_base + w];
        // A word that no longer holds the patch is the game's newer one and stays. A word equal to
        // its saved value needs no write and no mark.
        if (word != p.patterns[w] || p.saved_patterns[w] == word) continue;
        word = p.saved_patterns[w];
        mark_pattern_word(tiles, pattern_base + w);
    }
    for (u32 c = 1; c < patch::colours; ++c)
        if (palette_ram[palette_base + c] == p.palette[c]) palette_write(palette_base + c, p.saved_palette[c], 0xFFFF);
    for (u32 cell = 0; cell < patch::cells; ++cell) {
        const u32 i = tile_index(static_cast<u32>(p.position), cell);
        u16& word = tiles.tile_ram[i];
        if (word != p.tiles[cell] || p.saved_tiles[cell] == word) continue;
        word = p.saved_tiles[cell];
        mark_tile_word(tiles, i);
    }
    // Only the applied state ends; an installed patch goes back on when the graphic is found
    // again.
    p.applied = false;
}
