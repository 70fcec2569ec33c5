/*
 * Recognises a screen by hashing its tile map, picks the host picture registered for that hash,
 * and paints the picture into the columns beside the 4:3 game image. The hash goes from
 * screen_art_key to find_screen_art, whose index draw_side_picture takes as its entry. That
 * function measures a colour gain per side from the game's edge pixels and redraws when the entry,
 * the gains or the size differ from those stored in the side_picture. The measuring and the
 * drawing share one mapping from screen to art positions, so the gains are taken from the same
 * scaling that is shown.
 */
#include "core/video/screen_art.h"
#include "core/video/video_layout.h"

#include <algorithm>
#include <cmath>

namespace kestrel_video {

namespace {

constexpr u32 fnv32_basis = 0x811C9DC5u;
constexpr u32 fnv32_prime = 0x01000193u;
constexpr u32 tile_map_words = 0x1000;
constexpr s32 screen_columns = 496;
/// Game columns at each edge compared with the art.
constexpr s32 edge_columns = 8;

/// The art column for a screen column (which may lie outside the 496), the
/// art's middle at the screen's centre.
s32 art_column(double screen_column, double k, s32 art_width) {
    // Positions beyond the art clamp to its first or last column, so a picture too narrow for the
    // frame repeats its edge column outwards.
    const double c = std::trunc((screen_column - centre_column) * k + art_width * 0.5);
    return static_cast<s32>(std::clamp(c, 0.0, static_cast<double>(art_width - 1)));
}
s32 art_row(double screen_row, double k, s32 art_height) {
    const double r = std::trunc(screen_row * k);
    return static_cast<s32>(std::clamp(r, 0.0, static_cast<double>(art_height - 1)));
}

u32 tinted(u32 p, const side_gains& g) {
    u32 out = 0;
    for (int ch = 0; ch < 3; ++ch) {
        const s32 shift = 16 - 8 * ch;
        // Adding 0.5 before the cast rounds to nearest, and the cap keeps a bright channel out of
        // its neighbour: 200 at gain 0.5 gives 100, at gain 2 it gives 255. The top byte stays 0,
        // so a tinted pixel can't equal the empty marker.
        const f32 v = std::min(static_cast<f32>((p >> shift) & 0xFF) * g[static_cast<std::size_t>(ch)] + 0.5f, 255.0f);
        out |= static_cast<u32>(v) << shift;
    }
    return out;
}

} // namespace

std::vector<std::string> screen_art_names() {
    std::vector<std::string> names;
    for (const screen_art_row& r : screen_art_table)
        if (std::find(names.begin(), names.end(), r.name) == names.end()) names.emplace_back(r.name);
    return names;
}

u32 screen_art_key(std::span<const u16> tile_ram, std::span<const screen_word> instead) {
    // Words past the end of tile RAM stay 0, so the hash covers 0x1000 words whatever the size of
    // the RAM.
    std::array<u16, tile_map_words> words{};
    for (u32 i = 0; i < tile_map_words && tile_map_2 + i < tile_ram.size(); ++i) words[i] = tile_ram[tile_map_2 + i];
    for (const screen_word& x : instead)
        if (x.index >= tile_map_2 && x.index < tile_map_2 + tile_map_words) words[x.index - tile_map_2] = x.value;
    u32 h = fnv32_basis;
    // Each step takes a whole 16-bit word, not a byte. The keys in the table depend on this, and
    // hashing byte by byte would match none of them as intended.
    for (const u16 w : words) h = (h ^ w) * fnv32_prime;
    return h;
}

bool set_screen_art(std::vector<screen_art>& arts, const std::string& name, std::vector<u32>&& pixels, s32 width,
                    s32 height) {
    // A name gathers all its fingerprints: "select" gets six keys, "title" two.
    std::vector<u32> keys;
    for (const screen_art_row& r : screen_art_table)
        if (name == r.name) keys.push_back(r.key);
    if (keys.empty() || width < 1 || height < 1) return false;
    // The drawing reads width x height pixels.
    if (static_cast<u64>(width) * static_cast<u64>(height) > pixels.size()) return false;
    // Erasing waits until the checks have passed, so a refused picture leaves the old one in place
    // and the caller's pixels unmoved. The new entry goes last, where find_screen_art prefers it.
    std::erase_if(arts, [&](const screen_art& a) { return a.name == name; });
    arts.push_back({name, std::move(keys), std::move(pixels), width, height});
    return true;
}

s32 find_screen_art(const std::vector<screen_art>& arts, u32 key) {
    s32 found = -1;
    for (std::size_t i = 0; i < arts.size(); ++i)
        if (std::find(arts[i].keys.begin(), arts[i].keys.end(), key) != arts[i].keys.end()) found = static_cast<s32>(i);
    return found;
}

side_gains side_band_gains(const screen_art& art, const side_bands& at, int side) {
    const bitmap_rgb32& game = *at.game;
    const double k = static_cast<double>(art.height) / screen_rows;
    std::array<double, 3> game_sum{}, art_sum{};
    u64 pairs = 0;
    // Every second row is enough for an average.
    for (s32 y = 0; y < std::min(screen_rows, game.height); y += 2) {
        const u32* row = game.row(y);
        const u32* art_line = art.pixels.data() + static_cast<std::size_t>(art_row(y + 0.5, k, art.height)) * art.width;
        for (s32 c = 0; c < edge_columns; ++c) {
            const s32 column = side == 0 ? c : screen_columns - 1 - c;
            const s32 at_x = at.extra + column;
            // Skipped game pixels must skip their art partner too, or the two sums would cover
            // different places.
            if (at_x < 0 || at_x >= game.width || row[at_x] == pixel_empty) continue;
            // The art just beyond the edge, mirrored across it.
            const s32 beyond = side == 0 ? -column - 1 : 2 * screen_columns - 1 - column;
            // On the left, game column 0 meets art column -1 and column 7 meets -8; on the right,
            // 495 meets 496 and 488 meets 503.
            const u32 a = art_line[art_column(beyond + 0.5, k, art.width)];
            for (int ch = 0; ch < 3; ++ch) {
                const s32 shift = 16 - 8 * ch;
                game_sum[static_cast<std::size_t>(ch)] += static_cast<double>((row[at_x] >> shift) & 0xFF);
                art_sum[static_cast<std::size_t>(ch)] += static_cast<double>((a >> shift) & 0xFF);
            }
            ++pairs;
        }
    }
    side_gains g{1, 1, 1};
    for (std::size_t ch = 0; ch < 3; ++ch) {
        // A channel with no art light has no ratio and keeps gain 1.
        if (art_sum[ch] == 0) continue;
        const f32 ratio = static_cast<f32>(game_sum[ch]) / static_cast<f32>(art_sum[ch]);
        // Ratios within 8 percent of 1 count as 1, so small differences between art and game
        // neither tint the band nor cause a redraw.
        if (std::fabs(ratio - 1.0f) < 0.08f) continue;
        g[ch] = std::clamp(ratio, 0.0f, 2.0f);
    }
    if (pairs == 0) return g;
    // Channels that disagree much mean the band can't follow the game's
    // colours by tinting: it goes black.
    f32 low = 2, high = 0;
    bool any = false;
    for (std::size_t ch = 0; ch < 3; ++ch) {
        // Where the art averages below 16 the ratio rests on tiny values, so that channel has no
        // say in the disagreement test.
        if (art_sum[ch] / static_cast<double>(pairs) < 16) continue;
        low = std::min(low, g[ch]);
        high = std::max(high, g[ch]);
        any = true;
    }
    // An even fade such as 0.3, 0.3, 0.3 has no spread and passes; 1.0, 0.9, 0.4 spreads by 0.6
    // and turns black.
    if (any && high - low > 0.5f) g = {0, 0, 0};
    return g;
}

void draw_side_bands(bitmap_rgb32& bitmap, const screen_art& art, const side_bands& at, const side_gains& left,
                     const side_gains& right, row_pool& pool) {
    const s32 s = std::max(at.scale, 1);
    const s32 fw = bitmap.width;
    // With 80 extra columns at scale 2, the left band is frame columns 0 to 159 and the right one
    // starts at 1152. The columns between are not written.
    const s32 left_end = std::min(fw, at.extra * s);
    const s32 right_from = std::min(fw, (at.extra + screen_columns) * s);
    // An empty picture would give the clamps an upper bound below their lower one.
    if (art.width < 1 || art.height < 1) return;
    const double k = static_cast<double>(art.height) / screen_rows;
    // Each frame column's art column, the same on every row.
    std::vector<s32> columns(static_cast<std::size_t>(std::max(fw, 0)), 0);
    for (s32 j = 0; j < fw; ++j)
        columns[static_cast<std::size_t>(j)] = art_column((j + 0.5) / s - at.extra, k, art.width);
    pool.run(
        std::min(bitmap.height, screen_rows * s),
        [&](s32 from, s32 to) {
            // Each row reads shared data and writes its own pixels alone, so the pool may run the
            // row ranges in any order.
            for (s32 i = from; i < to; ++i) {
                const u32* src = art.pixels.data() +
                                 static_cast<std::size_t>(art_row((i + 0.5) / s, k, art.height)) * art.width;
                u32* dst = bitmap.row(i);
                for (s32 j = 0; j < left_end; ++j) dst[j] = tinted(src[columns[static_cast<std::size_t>(j)]], left);
                for (s32 j = right_from; j < fw; ++j) dst[j] = tinted(src[columns[static_cast<std::size_t>(j)]], right);
            }
        },
        4, false);
}

bool draw_side_picture(side_picture& side, s32 width, s32 height, const std::vector<screen_art>& arts, s32 entry,
                       const side_bands& at, row_pool& pool) {
    bool changed = false;
    if (side.picture.width != width || side.picture.height != height) {
        side.picture.allocate(width, height);
        std::fill(side.picture.pixels.begin(), side.picture.pixels.end(), pixel_empty);
        side.art = -1;  // nothing of the bands is left: they are drawn again
        ++side.version;
        changed = true;
    }
    // With no usable entry the bands already drawn stay, and the result reports a size change
    // alone.
    if (entry < 0 || static_cast<std::size_t>(entry) >= arts.size()) return changed;
    const screen_art& art = arts[static_cast<std::size_t>(entry)];
    // The gains are measured on every call with a valid entry, since they decide whether to
    // redraw; at.game must point to a picture by now.
    const side_gains left = side_band_gains(art, at, 0);
    const side_gains right = side_band_gains(art, at, 1);
    if (side.art == entry && side.left == left && side.right == right) return changed;
    side.art = entry;
    side.left = left;
    side.right = right;
    ++side.version;
    draw_side_bands(side.picture, art, at, left, right, pool);
    return true;
}

} // namespace kestrel_video
