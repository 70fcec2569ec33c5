// In-between pictures: the two newest captures paired and blended at the
// display time's fraction, cuts and stalls settled (the older frame shown,
// extrapolated along its own motion where evenly spaced captures allow), and
// the capture drawn through the ordinary frame drawing with the blended
// matrices. The emulated machine is never written.

#include <algorithm>
#include <cstdio>

#include "core/board/kestrel.h"
#include "core/motion/between.h"

namespace {

/// Frames after a cut in which the layer scroll may follow the game's camera words.
constexpr s64 camera_scroll_frames = 4;

} // namespace

bool kestrel::captures_evenly_spaced() const {
    if (smooth_oldest.empty() || smooth_previous.empty() || smooth_latest.empty()) return false;
    return static_cast<s64>(smooth_latest.frame) - smooth_previous.frame ==
           static_cast<s64>(smooth_previous.frame) - smooth_oldest.frame;
}

bool kestrel::draw_between(double r, bool remember) {
    kestrel_video::smooth_draw& s = video3d.smooth;
    kestrel_motion::pair_state& p = pairing;
    const bool redrawing = video.redrawing;
    const rectangle whole{0, frame_bitmap.width - 1, 0, frame_bitmap.height - 1};
    picture_time = r - 2;
    if (smooth_latest.empty()) {
        screen_update(frame_bitmap, whole);
        set_picture_flags(r, remember);
        return true;
    }

    const s32 b = smooth_previous.empty() ? -1 : smooth_previous.frame;
    const s32 d = smooth_latest.frame;
    f64 f = kestrel_motion::between_fraction(r, smooth_previous, smooth_latest);
    s.blend_fraction = static_cast<f32>(f);
    if (!redrawing) published_fraction = static_cast<f32>(f);
    s.blending = true;
    p.count_unmatched = p.count_jumped = p.count_blended = 0;
    pair_objects(smooth_previous, smooth_latest, f);
    const bool t = p.cut;

    if (whole_frames_only) {
        // The previous frame unblended until the fraction reaches 1, then the latest.
        s.blend_fraction = 1.0f;
        if (!redrawing) published_fraction = f < 1 ? 0.0f : 1.0f;
        s.previous_blended = false;
        scroll_from_camera = false;
        s.draw_previous = f < 1;
        if (t) cut_frame = d;
    } else {
        enum class then { ease, scroll, stall } next;
        if (t) {
            if (f < 1) {
                // Not blendable: the previous frame, extrapolated along its own motion when it can be.
                s.draw_previous = true;
                s.previous_blended = false;
                if (captures_evenly_spaced()) {
                    pair_objects(smooth_oldest, smooth_previous, f - f * f / 4 + 1);
                    s.previous_blended = !p.cut;
                }
                p.cut = true;
                cut_frame = d;
                next = then::scroll;
            } else if (smooth_latest.stall) {
                next = then::stall;
            } else {
                s.previous_blended = false;
                p.cut = true;
                s.draw_previous = false;
                cut_frame = d;
                next = then::scroll;
            }
        } else {
            // Catch-up after a bridged stall: the fraction hurries over what is left.
            if (smooth_previous.stall && b == bridged_frame && f < 1 && smooth_latest.motion > 0) {
                const f64 k = std::min(0.5 * smooth_previous.motion_before / smooth_latest.motion, 0.5);
                f = f + k * (1 - f);
                pair_objects(smooth_previous, smooth_latest, f);
                s.blend_fraction = static_cast<f32>(f);
                if (!redrawing) published_fraction = static_cast<f32>(f);
            }
            if (smooth_latest.stall) {
                next = then::stall;
            } else {
                s.previous_blended = false;
                p.cut = false;
                s.draw_previous = false;
                next = then::ease;
            }
        }
        if (next == then::stall) {
            // The latest capture barely moved: bridge it with the older motion.
            s.draw_previous = true;
            s.previous_blended = false;
            if (captures_evenly_spaced()) {
                const f64 g = std::min(1.0, f);
                if (t) {
                    pair_objects(smooth_oldest, smooth_previous, g - g * g / 4 + 1);
                    s.previous_blended = !p.cut;
                    p.cut = true;
                    cut_frame = d;
                    next = then::scroll;
                } else {
                    pair_objects(smooth_oldest, smooth_previous, (1 - (1 - g) * (1 - g)) / 2 + 1);
                    s.previous_blended = !p.cut;
                    if (!p.cut) bridged_frame = d;
                    p.cut = false;
                    next = then::ease;
                }
            } else {
                p.cut = t;
                if (t) cut_frame = d;
                next = t ? then::scroll : then::ease;
            }
        }
        if (next == then::ease && looks_on && !s.draw_previous && env_defined("QK_POSE_EASE"))
            ease_poses(smooth_latest);

        // The layer scroll may follow the camera words for a few frames after a cut.
        scroll_from_camera = false;
        const s64 last = static_cast<s64>(frame_counter) - 1;
        if (!s.draw_previous && cut_frame >= 0 && last <= static_cast<s64>(cut_frame) + camera_scroll_frames &&
            last >= 0) {
            const kestrel_motion::scroll_sample& sample = scroll_ring[static_cast<u64>(last) & 15];
            const bool differ = (sample.registers & 0x1FF) != static_cast<u32>(sample.camera_x) ||
                                ((sample.registers >> 16) & 0x3FF) != static_cast<u32>(sample.camera_y);
            if (sample.frame == static_cast<s32>(trunc32(static_cast<u64>(last))) && differ)
                scroll_from_camera = camera_scroll_near(sample);
        }
        if (!redrawing)
            scene_centre = kestrel_motion::scene_centre(s.draw_previous ? smooth_previous : smooth_latest, p.tables,
                                                        s.draw_previous ? s.previous_blended : true);
    }

    // The capture drawn; what the frame's own drawing reports stays as it was.
    const bool ran = video3d.interpreter_ran;
    const s32 objects = drawn_objects;
    aim_smooth_draw();
    screen_update(frame_bitmap, whole);
    video3d.interpreter_ran = ran;
    drawn_objects = objects;
    s.blending = s.draw_previous = s.previous_blended = false;
    s.list = {};
    s.clear_current();

    set_picture_flags(r, remember);
    if (f < 1 && env_defined("QK_LOG_SMOOTH"))
        std::fprintf(stderr, "R %.2f a=%.2f unmatched %d jumped %d blended %d\n", r, f, p.count_unmatched,
                     p.count_jumped, p.count_blended);
    s.blend_fraction = 1.0f;
    return true;
}

void kestrel::set_picture_flags(double r, bool remember) {
    const bool into_parts = parts != nullptr;
    if (remember) {
        picture_ready = parts_ready = into_parts;
        remembered = true;
        remembered_counter = frame_counter;
        remembered_time = r;
    } else {
        picture_ready = true;
        parts_ready = into_parts;
    }
}
