// The board's side of the backdrop art and the screen art: the registry built
// from the main program ROM, the backdrop lock of each frame, its scaled
// picture drawn in place of layer 4, and the side bands of the 4:3 screens.
// The work itself lives in core/video.

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "core/board/kestrel.h"
#include "core/common/row_pool.h"

namespace {

// The environment is looked at once, on the first call, and the answer is kept for the life of the
// process. Only the variable's presence counts, so an empty value also turns the log on.
bool env_once_log_sky() {
    static const bool on = std::getenv("QK_LOG_SKY") != nullptr;
    return on;
}

} // namespace

// Read from the fixed table and not from the registry, so the names can be listed before a program
// ROM has yielded any entry.
std::vector<std::string> kestrel::sky_names() {
    std::vector<std::string> names;
    for (const kestrel_video::stage_backdrop& b : kestrel_video::stage_backdrops) names.emplace_back(b.name);
    return names;
}

void kestrel::build_sky_registry() {
    // Again on every use while the ROM yields no entry.
    if (sky.registry.empty()) sky.registry = kestrel_video::build_sky_registry(maincpu);
}

// The registry is built first because a picture may arrive before any frame has looked for a
// backdrop. When the picture is refused, the scaling state stays as it was; when it is taken,
// every entry of that name has its scaled work forgotten, not just the first.
bool kestrel::set_sky_picture(const std::string& name, std::vector<u32>&& pixels, int width, int height) {
    build_sky_registry();
    if (!kestrel_video::set_sky_picture(sky.registry, name, std::move(pixels), width, height)) return false;
    // A new picture of the entry: what was scaled or is being scaled of the old one goes.
    for (std::size_t i = 0; i < sky.registry.size(); ++i)
        if (sky.registry[i].name == name) sky.scaling.forget(static_cast<s32>(i));
    return true;
}

int kestrel::find_sky() {
    build_sky_registry();
    return kestrel_video::find_sky(sky.registry, tiles.tile_ram);
}

// Tells whether the entry's scaled picture can be shown now, after bringing art made from tiles up
// to date. The entry must be a valid registry index, as nothing here checks it.
bool kestrel::show_sky(int entry) {
    kestrel_video::sky_art& a = sky.registry[static_cast<std::size_t>(entry)];
    kestrel_video::sky_scaling& k = sky.scaling;
    if (a.from_tiles) {
        const auto t = std::chrono::steady_clock::now();
        // Three outcomes matter: waiting gives up for this call, rendered means the art has new
        // pixels, and anything else goes on with the art as it stands.
        const kestrel_video::sky_render r = kestrel_video::render_sky_tiles(a, palette_rgb, tiles.char_ram, video.redrawing);
        if (r == kestrel_video::sky_render::waiting) return false;
        if (r == kestrel_video::sky_render::rendered) {
            // The scaled copy was made from the pixels just replaced. With -1 it no longer matches
            // this entry, so it can't be drawn as current.
            if (k.scaled_art == entry) k.scaled_art = -1;
            ++k.tile_renders;
            k.tile_render_ns += static_cast<u64>(
                std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t).count());
        }
    }
    return sky_ready(entry);
}

// Settles which entry this frame shows. A clear vote takes the lock, a weak one leaves the held
// lock to be tracked by scroll, and a lock that no longer fits the tiles is dropped.
void kestrel::lock_sky() {
    kestrel_video::sky_lock& l = sky.lock;
    l.shown = -1;
    const kestrel_video::sky_screen screen{tiles.tile_ram, layers.backdrop_source, layers.backdrop.picture.width,
                                           video.extra};
    const s32 s = kestrel_video::sky_left_column(screen);
    // Only the shown entry is cleared on this path. The lock, its offset and its scroll stay, so a
    // later frame can take up tracking from them.
    if (s < 0) return;
    const kestrel_video::sky_vote vote = kestrel_video::vote_sky(sky.registry, tiles.tile_ram, s);
    // One vote is too weak to take or move the lock; it falls through to tracking as if there had
    // been none.
    if (vote.votes >= 2) {
        l.locked = vote.entry;
        l.offset = vote.offset;
        // The lock is held even when the picture isn't ready. It then shows nothing this frame,
        // and the next call asks again.
        l.shown = show_sky(vote.entry) ? vote.entry : -1;
        l.scroll = s;
        return;
    }
    if (l.locked < 0) return;
    // Tracking: the scroll change since the last frame, taken as -256..255.
    const s32 offset = (l.offset + ((s - l.scroll + 256) & 511) - 256) & 2047;
    // The tracked offset is tested against the tiles before it is stored. After a failure the lock
    // is gone, and only a vote of two or more brings one back.
    if (!kestrel_video::sky_still_fits(sky.registry[static_cast<std::size_t>(l.locked)], tiles.tile_ram, s, offset)) {
        l.locked = -1;
        return;
    }
    l.shown = show_sky(l.locked) ? l.locked : -1;
    // Offset and scroll are stored as a pair, since the next frame measures its change from this
    // scroll and adds it to this offset.
    l.offset = offset;
    l.scroll = s;
}

bool kestrel::sky_ready(int entry) {
    return kestrel_video::sky_ready(sky.scaling, sky.registry, entry, video.scale, frame_counter, video.wait_for_jobs);
}

// False means that no picture stands in for the layer. True means the backdrop is dealt with, even
// when no row shows it and nothing is drawn.
bool kestrel::draw_sky(bitmap_rgb32& bitmap, float dx, float dy) {
    const s32 e = sky.lock.shown;
    if (e < 0) return false;
    const kestrel_video::sky_art& art = sky.registry[static_cast<std::size_t>(e)];
    kestrel_video::sky_scaling& k = sky.scaling;
    const s32 s = video.scale;
    // The lock shows only an entry whose scaled picture is ready: this is a safety net.
    if ((k.scaled_art != e || k.scaled_scale != s) &&
        !kestrel_video::scale_sky(k, art, e, s, row_pool::instance()))
        return false;
    // The free camera's turn can show rows the backdrop layer left empty.
    const kestrel_video::sky_target at{&layers.backdrop.picture, layers.backdrop_source, video.extra, s,
                                       sky.lock.offset, free_cam_active()};
    kestrel_video::sky_placement p;
    if (!kestrel_video::place_sky(at, art.rows, dx, dy, p)) return true;  // no row shows it: nothing drawn
    if (env_once_log_sky() && !video.redrawing) std::fputs(sky_log_line(dx, dy).c_str(), stderr);
    // With a part list the picture is handed over as parts, and the bitmap is left untouched here.
    if (parts) {
        add_sky_parts(e, p.x0, p.y0, p.oy);
        return true;
    }
    kestrel_video::draw_sky_rows(k, art, bitmap, at, p, row_pool::instance());
    return true;
}

void kestrel::add_sky_parts(int e, s32 x0, s32 y0, s32 oy) {
    const kestrel_video::sky_art& art = sky.registry[static_cast<std::size_t>(e)];
    kestrel_video::sky_scaling& k = sky.scaling;
    const s32 s = video.scale;
    kestrel_video::sky_art_view view;
    // The view is filled only when the scaled pixels belong to this entry at this scale and the
    // edge colours were found; otherwise an empty view is passed on. The size follows the scale:
    // 64 rows at scale 2 give 4096 by 1024 pixels.
    if (k.scaled_art == e && k.scaled_scale == s && kestrel_video::sky_edge_colours(k, art, s))
        view = {k.scaled.data(), 2048 * s, 8 * art.rows * s, k.shown_version, k.top, k.bottom};
    kestrel_video::add_sky_parts(*parts, {s, video.extra}, view, x0, y0, oy, layers.backdrop_source,
                                 free_cam_active());
}

std::string kestrel::sky_log_line(f32 dx, f32 dy) const {
    const u16 h = tiles.tile_ram[tile_layers::hscroll_base + 2];
    const u16 v = tiles.tile_ram[tile_layers::vscroll_base + 2];
    // The exact scroll an in-between picture is shifted to; elsewhere the registers.
    f64 hx = h & 0x1FF, vy = v & 0x3FF;
    exact_scroll(hx, vy);
    bool next = false;
    // At frame 0 there is no earlier sample, and the unsigned subtraction below would wrap.
    if (frame_counter > 0) {
        // The ring has 16 slots, so frame 17 looks in slot 0 for frame 16, where frame 0 also
        // belongs. The stored frame number is compared to reject a sample left from an earlier
        // round.
        const kestrel_motion::scroll_sample& last = scroll_ring[(frame_counter - 1) & 15];
        next = last.frame == static_cast<s32>(trunc32(frame_counter - 1)) && last.next_known;
    }
    char line[256];
    std::snprintf(line, sizeof line,
                  "K %.3f base %d dx %.3f x %.3f dy %.3f h %d v %d read %d%d hx %.3f vy %.3f next %d f %llu\n",
                  picture_time + 2, sky.lock.offset, static_cast<double>(dx),
                  sky.lock.offset + static_cast<double>(dx), static_cast<double>(dy), h & 0x1FF, v & 0x3FF,
                  scroll.x_matched ? 1 : 0, scroll.y_matched ? 1 : 0, hx, vy, next ? 1 : 0,
                  static_cast<unsigned long long>(frame_counter));
    return line;
}

bool kestrel::sky_picture(kestrel_video::sky_layer& out) const { return kestrel_video::sky_picture(sky.scaling, out); }

// Dropping the scaled picture makes the new setting take effect, since the old one was scaled
// under the former setting.
void kestrel::set_sky_smooth(bool on) {
    sky.scaling.smooth = on;
    sky.scaling.scaled_art = -1;
}

std::vector<std::string> kestrel::screen_art_names() { return kestrel_video::screen_art_names(); }

bool kestrel::set_screen_art(const std::string& name, std::vector<u32>&& pixels, int width, int height) {
    if (!kestrel_video::set_screen_art(screen_arts, name, std::move(pixels), width, height)) return false;
    video.side_art = -1;  // the entries may have moved
    side_bands.art = -1;  // and an entry's index may now hold another picture
    return true;
}

u32 kestrel::screen_art_key() const {
    // Under the select-screen patch the fingerprint is the screen's as the game drew it.
    std::array<kestrel_video::screen_word, tile_patch_state::cells> game{};
    // Counts the cells put in the list. It stays 0 without the patch, and the key is then taken
    // from tile RAM alone.
    std::size_t n = 0;
    if (tile_patch.applied)
        for (u32 cell = 0; cell < tile_patch_state::cells; ++cell) {
            const u32 index = tile_patch_state::cell_index(static_cast<u32>(tile_patch.position), cell);
            // Only a cell that still holds the patch's tile is traded for the saved one. If the
            // patch put 5 over 9, a cell reading 5 is listed as 9, while a cell the game has since
            // set to 7 keeps its 7.
            if (tiles.tile_ram[index] == tile_patch.tiles[cell]) game[n++] = {index, tile_patch.saved_tiles[cell]};
        }
    return kestrel_video::screen_art_key(tiles.tile_ram, {game.data(), n});
}

void kestrel::draw_screen_sides(bitmap_rgb32& bitmap) {
    // The index is checked against the list as well as for -1, so a stale choice draws nothing.
    if (video.side_art < 0 || static_cast<std::size_t>(video.side_art) >= screen_arts.size()) return;
    const kestrel_video::screen_art& art = screen_arts[static_cast<std::size_t>(video.side_art)];
    const kestrel_video::side_bands at{&layers.backdrop.picture, video.extra, video.scale};
    const kestrel_video::side_gains left = kestrel_video::side_band_gains(art, at, 0);
    const kestrel_video::side_gains right = kestrel_video::side_band_gains(art, at, 1);
    kestrel_video::draw_side_bands(bitmap, art, at, left, right, row_pool::instance());
}

// The bitmap gives only the size; the bands are painted into a picture of their own. A part list
// must be set before the call.
void kestrel::add_side_parts(const bitmap_rgb32& bitmap) {
    const kestrel_video::side_bands at{&layers.backdrop.picture, video.extra, video.scale};
    kestrel_video::draw_side_picture(side_bands, bitmap.width, bitmap.height, screen_arts, video.side_art, at,
                                     row_pool::instance());
    const bitmap_rgb32& pic = side_bands.picture;
    // The layer is given the address of the pixels, so the band picture must stay in place while
    // the part list is in use.
    parts->layers[gpu_parts::side_bands] = {pic.pixels.data(), pic.width, pic.height, pic.width, side_bands.version};
    const f32 w = static_cast<f32>(pic.width), h = static_cast<f32>(pic.height);
    kestrel_video::add_layer_rect(*parts, gpu_parts::side_bands, 0, 0, w, h, 0, 0, w, h);
}
