#pragma once
// One captured frame of smooth motion: a copy of the display list the board
// would draw, its hash, and the matrix records of its 3D objects; the motion
// measure between two captures, and the capture slots' shift with the stall
// rule.

#include <array>
#include <span>
#include <vector>

#include "core/common/types.h"

namespace kestrel_motion {

/// Words of a display list: one ring of the board's list memory.
inline constexpr u32 list_words = 0x8000;
/// The lists' hash starts here (not at FNV-1a's published offset basis).
inline constexpr u64 list_hash_start = 0x14650fb0739d0383ull;

/// One matrix command of a list and the objects drawn under it.
struct smooth_record {
    std::array<f32, 12> matrix{};  ///< three axis triples, then the translation (floats 9..11)
    std::vector<u32> models;       ///< the model word of every object under this matrix, in list order
    std::array<f32, 3> light{};    ///< the light vector in force at the matrix command
    bool light_known = false;      ///< a light-vector command came before the matrix command

    /// The record that stands for everything before a list's first matrix command.
    static smooth_record identity();
    /// The pairing key: the first model word, 0 without objects.
    u32 key() const { return models.empty() ? 0 : models.front(); }
};

/// A player's pose in a capture (filled only while pose easing is on).
struct pose_part {
    u16 move = 0;                 ///< the player's move number
    std::vector<s32> parts;       ///< the capture's records that belong to the player, in list order
    s32 hips = -1;                ///< positions in parts, -1 none
    s32 head = -1;
    s32 torso = -1;
    std::vector<u8> head_flags;
    std::vector<u8> on_head_flags;
    std::vector<s32> parents;     ///< per part: its parent's position in parts, -1 for a root
};

/// One capture. Empty (a slot without a capture) while `list` is empty.
struct smooth_frame {
    std::vector<u16> list;                ///< the display list, list_words words
    u64 hash = 0;                         ///< list_hash(list)
    s32 frame = -1;                       ///< the frame counter's low 32 bits at the capture
    u32 scroll = 0;                       ///< tile RAM 0x70A00C (high half) and 0x70A004 (low half)
    std::vector<smooth_record> records;   ///< record 0, then one per matrix command
    s32 object_count = 0;                 ///< draw-object commands (1 and 0x41) met collecting the records
    f64 motion = -1.0;                    ///< motion measure from the capture before; -1 none
    f64 motion_before = 0;                ///< for a stall: the motion of the capture before it
    bool stall = false;                   ///< the game barely moved its objects in this frame
    std::array<pose_part, 2> pose;        ///< per player

    bool empty() const { return list.empty(); }
    /// Back to an empty capture (the storage is kept).
    void clear();
    /// The motion measure from this capture to a newer one: the upper median
    /// of the records' translation steps; -1 when the records don't correspond.
    f64 motion_to(const smooth_frame& newer) const;
};

// smooth_frame.cpp

/// FNV-1a over the words (each zero-extended) from list_hash_start.
u64 list_hash(std::span<const u16> list);
/// Fills the capture's records and object count from its list, walked as the interpreter walks it.
void collect_records(smooth_frame& capture);
/// A capture of a list (list_words words): the copy, its hash, frame, scroll and records.
smooth_frame capture_list(std::span<const u16> list, s32 frame, u32 scroll);
/// The stall rule: the newer motion d is tiny against a moderate motion m
/// before it, with a previous capture and evenly spaced frames.
bool is_stall(f64 d, f64 m, bool have_previous, bool evenly_spaced);
/// Makes `fresh` the newest capture: false (nothing changes) when it repeats
/// the newest list; otherwise its motion and stall are set and the slots
/// shift by moves (the oldest is dropped).
bool add_capture(smooth_frame& oldest, smooth_frame& previous, smooth_frame& latest, smooth_frame&& fresh);

} // namespace kestrel_motion
