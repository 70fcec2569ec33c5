// The board's side of smooth motion: the capture at each frame's end, the
// capture slots and their status for the host, the snapshot a redraw paints
// the remembered picture from, and the pairing of two captures for the
// in-between pictures. The algorithms live in core/motion.

#include <cstdlib>
#include <utility>

#include "core/board/kestrel.h"
#include "core/board/kestrel_words.h"
#include "core/common/byte_order.h"

namespace {

using kestrel_words::scene_word_offset;
using kestrel_words::x_scroll_word;
using kestrel_words::y_scroll_word;

} // namespace

// Runs the end-of-frame steps in order: capture the list, record the scroll, then decide by the
// object count. With objects, the captures are left for blending; with none, all three are cleared
// and the frame is drawn at once.
void kestrel::smooth_capture() {
    // When the lists are off, the count of the last capture stands, so a frame without a new list
    // doesn't by itself throw the captures away.
    s32 n = smooth_latest.empty() ? 0 : smooth_latest.object_count;
    if (lists_enabled()) {
        // Both scroll words travel in one value, y in the upper half: y 0x0012 and x 0x0034 give
        // 0x00120034.
        const u32 scroll = static_cast<u32>(tiles.tile_ram[y_scroll_word]) << 16 | tiles.tile_ram[x_scroll_word];
        smooth_frame fresh =
            kestrel_motion::capture_list(lists[list_to_draw()], static_cast<s32>(trunc32(frame_counter)), scroll);
        const bool easing = pose_ease.on();
        // The pose data must be in the capture before it is moved into the slots below.
        if (easing) pose_data(fresh);
        if (joint_log.on()) kestrel_motion::joint_log(fresh);
        // Read before the move, after which the local capture can't be relied on.
        n = fresh.object_count;
        // The capture is added first whatever the other two conditions say; they only decide
        // whether a transition starts between the two newest slots.
        if (kestrel_motion::add_capture(smooth_oldest, smooth_previous, smooth_latest, std::move(fresh)) && easing &&
            looks_on)
            start_transition(smooth_previous, smooth_latest);
    }
    // Placed before the early return so that frames with and without 3D objects both leave a
    // scroll sample.
    record_scroll_sample();
    video3d.interpreter_ran = false;
    drawn_objects = n;
    if (n != 0) return;
    // No 3D objects: nothing to blend, so the frame is drawn as it is.
    smooth_latest.clear();
    smooth_previous.clear();
    smooth_oldest.clear();
    if (parts_flag) {
        // Any result but 0 counts as a picture, but only 1 marks the parts as ready to use.
        const int drawn = draw_parts(static_cast<double>(frame_counter), &own_parts, false);
        picture_ready = drawn != 0;
        parts_ready = drawn == 1;
    } else {
        screen_update(frame_bitmap, rectangle{0, frame_bitmap.width - 1, 0, frame_bitmap.height - 1});
        picture_ready = true;
        parts_ready = false;
    }
}

// Asking for the current setting again keeps the captures. A real change, either way, empties all
// the slots so that no pair spans the switch.
void kestrel::enable_captures(bool on) {
    if (on == capture_drawing) return;
    capture_drawing = on;
    smooth_latest.clear();
    smooth_previous.clear();
    smooth_oldest.clear();
    remembered = false;
}

// With the same capture in both slots, blending has no movement to show until another capture
// arrives.
void kestrel::smooth_restart() {
    smooth_previous = smooth_latest;
    smooth_oldest.clear();
}

// An empty slot is reported as frame -1, and the centre is written only if the caller passes a
// place for it.
void kestrel::smooth_status(f32& fraction, s32& previous_frame, s32& latest_frame,
                            std::array<f32, 3>* centre) const {
    fraction = published_fraction;
    previous_frame = smooth_previous.empty() ? -1 : smooth_previous.frame;
    latest_frame = smooth_latest.empty() ? -1 : smooth_latest.frame;
    if (centre) *centre = scene_centre;
}

void kestrel::forget_smooth_boot_state() {
    remembered = false;
    picture_ready = false;
}

// Copies what a redraw needs, leaving the live state unchanged. Each field added here needs its
// exchange in swap_snapshot, or a redraw would mix remembered and live values.
void kestrel::take_snapshot() {
    kestrel_motion::video_snapshot& s = snapshot;
    s.taken = true;
    s.frame_counter = frame_counter;
    s.latest = smooth_latest;
    s.previous = smooth_previous;
    s.oldest = smooth_oldest;
    s.cut_frame = cut_frame;
    s.scroll = scroll_ring;
    s.tile_ram = tiles.tile_ram;
    // Character RAM is large and rarely written: copied only when it changed.
    if (s.char_changes != tiles.char_changes || s.char_ram.size() != tiles.char_ram.size()) {
        // The size test covers the first snapshot, when the change counts may agree although
        // nothing has been copied yet.
        s.char_ram = tiles.char_ram;
        s.char_changes = tiles.char_changes;
    }
    s.palette_rgb = palette_rgb;
    s.palette_ram = palette_ram;
    s.colour_table = colour_table;
    const view_t& view = video3d.scene.view;
    s.lighting = view.lighting;
    s.light = view.light;
    s.lighting_on = view.lighting_on;
    s.scene_word = load_le32(ram_b.data() + scene_word_offset);
    s.wide = video.wide;
    s.stage_drawn = stage_drawn;
    s.sky = sky.lock;
}

// An exchange and not a copy: the first call puts the remembered state in place and parks the live
// one in the snapshot, and a second call puts both back. Calls must therefore come in pairs, with
// no new snapshot taken in between.
void kestrel::swap_snapshot() {
    kestrel_motion::video_snapshot& s = snapshot;
    if (!s.taken) return;
    std::swap(s.frame_counter, frame_counter);
    std::swap(s.latest, smooth_latest);
    std::swap(s.previous, smooth_previous);
    std::swap(s.oldest, smooth_oldest);
    std::swap(s.cut_frame, cut_frame);
    std::swap(s.scroll, scroll_ring);
    std::swap(s.tile_ram, tiles.tile_ram);
    std::swap(s.char_ram, tiles.char_ram);
    // The count moves with its memory, because take_snapshot trusts it to tell whether the copy is
    // current.
    std::swap(s.char_changes, tiles.char_changes);
    std::swap(s.palette_rgb, palette_rgb);
    std::swap(s.palette_ram, palette_ram);
    std::swap(s.colour_table, colour_table);
    view_t& view = video3d.scene.view;
    std::swap(s.lighting, view.lighting);
    std::swap(s.light, view.light);
    std::swap(s.lighting_on, view.lighting_on);
    // This word lives as little-endian bytes inside RAM, so it is exchanged by hand through a
    // temporary.
    const u32 word = load_le32(ram_b.data() + scene_word_offset);
    store_le32(ram_b.data() + scene_word_offset, s.scene_word);
    s.scene_word = word;
    std::swap(s.wide, video.wide);
    std::swap(s.stage_drawn, stage_drawn);
    std::swap(s.sky, sky.lock);
    // The layers are built again from the memories now in place, with their colours.
    tiles.full_refresh = true;
    // The pointer is taken again after the swap, since swapping a container may exchange its
    // storage.
    tiles.palette = palette_rgb.data();
    forget_layer_pictures();
}

void kestrel::collect_records(smooth_frame& capture) { kestrel_motion::collect_records(capture); }

// The result stays in the pairing member, from whose tables aim_smooth_draw sets up the draw, so
// pairing has to come first.
void kestrel::pair_objects(const smooth_frame& older, const smooth_frame& newer, f64 a) {
    kestrel_motion::pair_options o;
    o.draw_previous = video3d.smooth.draw_previous;
    o.no_turn_blend = env_defined("QK_NO_TURN_BLEND");
    o.log = env_defined("QK_LOG_SMOOTH");
    o.redrawing = video.redrawing;
    kestrel_motion::pair_objects(pairing, older, newer, a, o);
}

bool kestrel::smooth_matrix(u32 model_word, std::array<f32, 12>& out) {
    static_cast<void>(model_word);
    return kestrel_video::smooth_matrix(video3d.smooth, out);
}

void kestrel::aim_smooth_draw() {
    kestrel_video::smooth_draw& d = video3d.smooth;
    // The same flag went into pair_objects as an option. It must not change between the two calls,
    // or the list drawn and the blend tables would belong to different captures.
    const smooth_frame& drawn = d.draw_previous ? smooth_previous : smooth_latest;
    d.list = drawn.list;
    const kestrel_motion::blend_tables& t = pairing.tables;
    d.blend_matrix = t.matrix;
    d.blend_valid = t.valid;
    d.blend_from = t.from;
    d.blend_to = t.to;
    d.blend_light = t.light;
    d.clear_current();
}
