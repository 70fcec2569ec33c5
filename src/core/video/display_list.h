#pragma once
// The display lists: a ring of 32K 16-bit words, 32-bit values low word
// first. The walk of pass 0 and pass 1, the strips, the depth sort, the flush
// into the rasteriser, and the table replay of the vertical blank.
//
// The lists are game memory that also travels in save states: every walk is
// bounded to one lap of the ring (a list cannot hold more), every table write
// outside its table is dropped, and a flush that outgrows the point or quad
// pool draws what fitted.

#include <array>
#include <span>

#include "core/common/types.h"
#include "core/video/bitmap.h"
#include "core/video/gpu3d_submit.h"
#include "core/video/object_looks.h"
#include "core/video/objects.h"
#include "core/video/raster.h"
#include "core/video/scene_3d.h"

namespace kestrel_video {

/// The board memories a walk reads.
struct list_memory {
    std::span<const u16> list;          ///< the list to walk: 0x8000 words
    std::span<const u16> palette;       ///< 0x2000 words (V60 0x900000)
    std::span<const u16> colour_table;  ///< 0x6000 words (V60 0x910000)
    u32 background = 0;                 ///< the frame's background colour
    std::span<const u8> polygon_rom;    ///< the polygon ROM image: little-endian 32-bit words
    u64 frame_counter = 0;              ///< the board's (odd frames turn some model colours round)
};

/// What drawing a captured list with blended matrices needs: the captured
/// list, the per-record tables of the last pairing and the object being drawn.
/// The board points it at its smooth-motion state for one in-between picture.
struct smooth_draw {
    bool blending = false;          ///< draw `list` instead of the board's list, matrices from the tables
    bool draw_previous = false;     ///< `list` is the older capture's
    bool previous_blended = false;  ///< the tables hold matrices for the older capture's list
    f32 blend_fraction = 1.0f;      ///< the picture's fraction; 1 outside an in-between picture
    std::span<const u16> list;      ///< the capture's copy of the list, while blending
    // One entry per record of the capture the tables were made for.
    std::span<const std::array<f32, 12>> blend_matrix;
    std::span<const u8> blend_valid;
    std::span<const std::array<f32, 12>> blend_from;
    std::span<const std::array<f32, 12>> blend_to;
    std::span<const std::array<f32, 4>> blend_light;
    s32 object_slot = -1;           ///< the record whose objects are being drawn
    // The drawn object's entries in the tables, or null.
    const std::array<f32, 12>* current_from = nullptr;
    const std::array<f32, 12>* current_to = nullptr;
    const std::array<f32, 4>* current_light = nullptr;

    /// The three current pointers back to null.
    void clear_current() {
        current_from = nullptr;
        current_to = nullptr;
        current_light = nullptr;
    }
};

/// The 3D state the board holds: memories, pools, rasteriser and per-frame marks.
struct display_state {
    scene_3d scene;
    raster_state raster;
    bool second_pass = false;         ///< a command 0x41 was met in pass 0
    s32 quad_count = 0;               ///< quads of this frame's flushes
    bool interpreter_ran = false;     ///< a pass ran since the last vertical blank
    bool full_screen_viewport = false;
    f32 game_proj_x = 0, game_proj_y = 0;  ///< the game's projection scale (command 9, x 4)
    f64 cpu_raster_ms = 0;            ///< this frame's rasteriser time
    row_range dirty_rows;             ///< rows the 3D may have drawn into since the parts frame began
    gpu3d_frame gpu;                  ///< while open, flushes go to the GPU submission
    // The free camera's part in object building (the free camera sets the first two).
    bool free_cam_applied = false;    ///< the free camera replaced the game's eye this frame
    std::array<f32, 12> free_cam_transform{};  ///< f0..f8 rows, f9..f11 translation, after the matrix
    std::array<f32, 2> free_cam_focal{};       ///< the projection pair of the free view, used when the first is above 0
    bool object_free_cam = false;     ///< the object being built is seen through the free camera
    model_cache models;               ///< vertices of each model drawn, for the looks and smooth motion
    s32 object_count = 0;             ///< draw-object commands (1 and 0x41) of the last pass 0
    smooth_draw smooth;               ///< smooth motion's captured list and blend tables
    object_looks_state looks;         ///< the fighter looks' view, per-list counts and necks

    /// Reading the list's words: word n is word n & 0x7FFF.
    static constexpr u32 ring_words = 0x8000;
};

/// A list reader over the ring.
struct list_reader {
    std::span<const u16> w;
    u16 word(u32 n) const { return w[n & (display_state::ring_words - 1)]; }
    u32 dword(u32 n) const { return static_cast<u32>(word(n + 1)) << 16 | word(n); }
    f32 real(u32 n) const;
};

// display_list.cpp

/// The words the command at n takes, as every walk of a list counts them: the
/// interpreter, the vertical-blank replay, smooth motion's captures and the
/// free camera. 0 for a code the lists don't know (a walk ends there). Table
/// counts are the full 32-bit words, so a huge count runs past the lap.
u64 command_words(const list_reader& list, u32 n, u32 code);

/// Walks the list from word 0 as the interpreter does: visit(code, n) for each
/// known command until it returns false, the first unknown code, or one lap of
/// the ring (0x8000 words) walked.
template <class Visit>
void walk_list(const list_reader& list, Visit&& visit) {
    u32 n = 0;
    for (u64 walked = 0; walked < display_state::ring_words;) {
        const u32 code = list.dword(n);
        const u64 length = command_words(list, n, code);
        if (length == 0 || !visit(code, n)) return;
        n = static_cast<u32>((n + length) & (display_state::ring_words - 1));
        walked += length;
    }
}

/// The blended matrix of the record at `object_slot`, when the tables have
/// one for the list being drawn; points the current pointers at its entries.
bool smooth_matrix(smooth_draw& smooth, std::array<f32, 12>& out);
/// One pass (0 or 1) of the list into bitmap within rect.
void run_display_list(display_state& state, const list_memory& mem, bitmap_rgb32& bitmap, const rectangle& rect,
                      int pass);
/// The vertical blank's walk: only the table writes (commands 4, 5, 6).
void replay_list_tables(display_state& state, const list_memory& mem);
/// Sorts the pending quads into the scene's pointer list: farther first, then made first.
void sort_quads(scene_3d& scene);
/// The order of the sort: greater z first; equal z (or NaN against NaN) by address; NaN after numbers.
bool quad_order(const quad_t* a, const quad_t* b);
/// Draws the pending quads (sorted) clipped to the view and rect, or hands them
/// to the open GPU frame, and empties the pools.
void flush_quads(display_state& state, bitmap_rgb32& bitmap, const rectangle& rect);

// strip.cpp

/// Command 2 at n: appends its polygons; returns the words it takes.
u32 draw_strip(display_state& state, const list_memory& mem, u32 n);
/// The words the command 2 at n takes, without drawing.
u32 skip_strip(const list_reader& list, u32 n);
/// The colour word of colour number (bits 0-9 of the object word) at brightness level 0..63.
u32 polygon_colour(const list_memory& mem, u16 object_word, s32 level);
/// The colour word of 5-bit palette components at brightness level 0..63.
u32 components_colour(const list_memory& mem, u32 r5, u32 g5, u32 b5, s32 level);

// objects.cpp

/// Command 1 and 0x41: the model at b (colours from object-table address a, at
/// most c entries, 0 for all) transformed, lit and clipped into pending quads;
/// depth is the pass's remembered depth.
void build_object(display_state& state, const list_memory& mem, u32 a, u32 b, u32 c, f32& depth);
/// The memory the model word address b names: polygon RAM when bit 23 is set, else the ROM.
model_memory model_memory_of(const display_state& state, const list_memory& mem, u32 b);
/// The start of a frame's list (pass 0): the looks' per-list counts emptied,
/// the neck gaps from the last list's measurements.
void looks_pass_start(display_state& state, const list_memory& mem);

// model_dump.cpp

/// QK_DUMP_ZIRAVED's line for the draw-object command (a, b, c), once per model.
void dump_model(display_state& state, const list_memory& mem, u32 a, u32 b, u32 c);

} // namespace kestrel_video
