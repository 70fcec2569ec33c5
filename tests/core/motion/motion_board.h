#pragma once
// A board for the smooth-motion tests: the boot program's images at a render
// scale, the lists on, red, green and violet as colour numbers 1..3, two
// square models in polygon RAM, and lists of matrix records with objects
// captured as the frame's end captures them.

#include <gtest/gtest.h>

#include <memory>

#include "board_fixture.h"
#include "core/board/boot_program.h"
#include "core/board/kestrel.h"
#include "motion_support.h"

namespace motion_test {

/// A square of half-size h facing the eye (normal 0, 0, -1), centred at (cx, 0) in model space.
inline video_test::model_words square_model(f32 h, f32 cx = 0) {
    video_test::model_words m({cx - h, h, 0}, {cx - h, -h, 0});
    m.entry(0x0601, {0, 0, -1}, {cx + h, h, 0}, {cx + h, -h, 0});  // type 1, link 2, depth mode 1
    return m.end();
}

struct motion_board {
    static constexpr u32 square = 0x800100;        ///< a 40-unit square about the model's origin
    static constexpr u32 square_right = 0x800200;  ///< the same square 60 units to the right
    std::unique_ptr<kestrel> b = std::make_unique<kestrel>(boot_program::regions());

    explicit motion_board(int scale = 2) {
        b->set_scale(scale);
        b->list_control = {0x0000, 0x001F};
        b->palette_write(0, 0x0C63, 0xFFFF);
        board_test::polygon_colours(*b);
        kestrel_video::scene_3d& s = b->video3d.scene;
        s.object_table[0] = 1;
        s.object_table[1] = 2;
        s.object_table[2] = 3;
        put_model(0x100, square_model(20));
        put_model(0x200, square_model(20, 60));
        b->enable_captures(true);
    }
    void put_model(u32 index, const video_test::model_words& m) {
        std::copy(m.w.begin(), m.w.end(), b->video3d.scene.polygon_ram.data() + index);
    }
    /// The head of a list: the full viewport, 1 unit a pixel at depth 200 (where a step of 60 is no jump), a light straight ahead.
    static list_builder head() {
        list_builder l;
        l.full_viewport().projection(50, 50).light(0, 0, -1);
        return l;
    }
    /// The list as the live list 0, captured at the end of frame `frame`.
    void capture(u64 frame, const list_builder& l) {
        std::copy(l.words.begin(), l.words.end(), b->lists[0].begin());
        b->frame_counter = frame;
        b->smooth_capture();
    }
    /// Draws the capture the flags name with the tables of the last pairing.
    void draw_blended(f32 fraction, bool previous = false, bool previous_blended = false) {
        kestrel_video::smooth_draw& d = b->video3d.smooth;
        d.blending = true;
        d.draw_previous = previous;
        d.previous_blended = previous_blended;
        d.blend_fraction = fraction;
        b->aim_smooth_draw();
        draw();
        d.blending = d.draw_previous = d.previous_blended = false;
        d.blend_fraction = 1.0f;
    }
    void draw() { b->screen_update(b->frame_bitmap, {0, b->frame_bitmap.width - 1, 0, b->frame_bitmap.height - 1}); }
    u32 at(s32 x, s32 y) const { return b->frame_bitmap.row(y)[x] & 0xFFFFFF; }
    /// The first column of row y in the colour, or -1.
    s32 left_edge(s32 y, u32 colour) const {
        for (s32 x = 0; x < b->frame_bitmap.width; ++x)
            if (at(x, y) == colour) return x;
        return -1;
    }
};

inline constexpr u32 red = 0xFF0000, green = 0x00FF00;

} // namespace motion_test
