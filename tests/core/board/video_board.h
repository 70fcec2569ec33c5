#pragma once
// A board for the picture tests: the boot program's images, the lists on, a
// background colour, colour numbers 1..3 as red, green and blue, and a scene of
// strips with a shadow written into either list.

#include <memory>

#include "core/board/boot_program.h"
#include "core/board/kestrel.h"
#include "core/video/video_support.h"

namespace board_test {

using video_test::list_builder;

struct video_board {
    std::unique_ptr<kestrel> b = std::make_unique<kestrel>(boot_program::regions());

    video_board() {
        b->list_control = {0x0000, 0x001F};
        b->palette_write(0, 0x0C63, 0xFFFF);  // background: (3, 3, 3), halved to 0x0C0C0C
        // Colour numbers 1..3 through an identity colour table.
        for (u32 bank = 0; bank < 3; ++bank)
            for (u32 v = 0; v < 32; ++v)
                for (u32 l = 0; l < 64; ++l) b->colour_table[bank * 0x2000 + (v << 8 | l)] = static_cast<u16>(v << 3);
        b->palette_ram[0x1001] = 31;
        b->palette_ram[0x1002] = 31 << 5;
        b->palette_ram[0x1003] = 31 << 10 | 16;
    }
    /// A list of three strips under the full viewport, with a shadow over two of them.
    void write_scene(u32 list) {
        list_builder l;
        l.full_viewport().object_words(0, {1, 2, 3, 0});
        l.strip(0, -200, 150, -200, -100, 8).entry4(0x01, 0xFF, -40, 150, -40, -100, 8).strip_end();
        l.strip(1, -60, 120, -20, -150, 6).entry3(0x01, 0xFF, 180, 0, 6).strip_end();
        l.strip(2, 60, 170, 60, 40, 4).entry4(0x01, 0xFF, 230, 170, 230, 40, 4).strip_end();
        l.strip(3, -150, 40, -150, -40, 2).entry4(0x21, 0xFF, 150, 60, 150, -20, 2).strip_end();
        l.end();
        std::copy(l.words.begin(), l.words.end(), b->lists[list].begin());
    }
    u32 at(s32 x, s32 y) const { return b->frame_bitmap.row(y)[x]; }
    void draw() { b->screen_update(b->frame_bitmap, {0, b->frame_bitmap.width - 1, 0, b->frame_bitmap.height - 1}); }
};

} // namespace board_test
