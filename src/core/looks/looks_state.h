#pragma once
// The fighter looks' state. The board carries it as a part of itself, so the
// members keep their names on the board (`kestrel::look_names`), and the
// looks' operations reach it through their context (looks_context.h).
//
// Members that feed the game's memories, the ROM image or the random draws
// across frames travel in the board's save state ("random fighter"); the
// catalogue, the named looks and what only drawing reads are rebuilt or kept
// as they are by a load.

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/common/env_switch.h"
#include "core/common/types.h"

namespace kestrel_looks {

// The game's data as the looks read it (V60 addresses, little-endian values).
inline constexpr u32 record_size = 374;       ///< a character record
inline constexpr u32 moves_table_size = 748;  ///< a moves table: 187 u32 slots
inline constexpr u32 moves_slots = 187;
inline constexpr u32 row_table_size = 350;    ///< a row table: 50 rows of 7 bytes
inline constexpr u32 row_size = 7;
inline constexpr u32 row_count = 50;
inline constexpr u32 record_list = 0xFD2E8F;  ///< 26 u32 record addresses by character number
inline constexpr u32 record_list_count = 26;
inline constexpr u32 kind_table = 0xFDB820;   ///< 12 u32 row-table addresses by kind byte
inline constexpr u32 kind_count = 12;

// A character record's fields.
inline constexpr u32 moves_pointer = 4;   ///< u32: the record's moves table (0xFCxxxx)
inline constexpr u32 kind_byte = 12;      ///< u8: the record's row table through the kind table
inline constexpr u32 slot_byte = 13;      ///< u8: bits 1 and 2 go into the catalogue slot
inline constexpr u32 head_model = 22;     ///< u32: the head model when there is no head record
inline constexpr u32 head_pointer = 114;  ///< u32: the head record (0xFDxxxx), or 0

/// Orvek's two records, which carry the players' looks.
inline constexpr u32 orvek_first = 0xFD3F6F;
inline constexpr u32 orvek_second = 0xFD4F99;
constexpr bool is_orvek(u32 record) { return record == orvek_first || record == orvek_second; }

/// The upper 16 bits of an address: 0x00FD records and head records,
/// 0x00FC moves tables, 0x002D model records, 0x00F8 the looks' own area.
constexpr u32 area_of(u32 address) { return address >> 16; }

/// The modes of a look assignment.
inline constexpr s32 mode_none = 0;
inline constexpr s32 mode_random = 1;  ///< "*"
inline constexpr s32 mode_named = 2;   ///< value: the named look's seed, 1..32768
inline constexpr s32 mode_preset = 3;  ///< value: the preset, 1..7

/// What a player or a record is to carry.
struct assigned_look {
    s32 mode = mode_none;
    s32 value = 0;
    bool operator==(const assigned_look&) const = default;
};

/// Everything the looks know of the game's fighters, built once from the
/// game's own bytes by the first look operation and then never changed.
struct cast_table {
    bool built = false;
    std::map<u32, std::vector<u8>> held;  ///< record -> its 374 bytes as the game has them
    std::vector<u32> records;             ///< accepted records in discovery order
    std::vector<u32> with_head;           ///< records with a 0xFDxxxx head record
    std::vector<u32> moves_tables;        ///< distinct moves tables in discovery order
    std::map<std::string, std::vector<u32>> by_ziraved;  ///< fighter name -> its records ("???" too)
    std::vector<std::pair<int, int>> move_slot_runs;     ///< runs [first, end) of used move slots
    std::map<u32, u8> record_slots;                      ///< catalogue slot of the first 64 records
    std::unordered_map<u16, f32> lean_by_move;           ///< move id -> lean; NaN when records disagree
};

/// A look put aside: the record's bytes, its name and each per-record datum
/// with whether the record had it.
struct saved_look {
    std::array<u8, record_size> bytes{};
    std::string name;
    std::optional<f32> lean_choice;
    std::optional<f32> outfit_shift;
    std::optional<s32> outfit_theme;
    std::optional<u32> moves_origin;
    std::optional<u32> row_table;
    std::optional<u8> kind;
    std::optional<std::array<u8, 6>> specials;
    bool operator==(const saved_look&) const = default;
};

/// A model of a player's look while its build-up effect runs.
struct build_model {
    s32 order = 0;     ///< the part group's build order, 0..8
    s32 polygons = 0;  ///< polygons of the model in the polygon ROM
    bool operator==(const build_model&) const = default;
};

/// A player's record as the build-up effect last saw it.
struct player_build {
    u32 record = 0;        ///< 0 none
    s64 build_frame = -1;  ///< the frame the build-up starts; -1 none
    std::unordered_map<u32, build_model> build_models;  ///< model address -> its build order and size
};

/// A player's previous look, drawn for a few frames after the player's record changed.
struct departed_look {
    u32 record = 0;        ///< 0 none
    u64 last_frame = 0;    ///< the last frame it is drawn on
    std::unordered_set<u32> models;
    f32 outfit_shift = -1.0f;  ///< -1 none
    s32 outfit_theme = 0;
    u32 generation = 0;        ///< the look's generation (look_generations) when it departed
};

/// How the object builder shows one model: a turn about the vertical axis,
/// a recolouring, and which player's neck and side of the screen it belongs to.
/// The lean choice, or a tint row, travels in hue, saturation and value scale.
struct part_entry {
    f32 cos = 1.0f;
    f32 sin = 0.0f;
    f32 hue = -1.0f;          ///< the look's lean choice or a tint's first component; < 0 none
    f32 saturation = -1.0f;   ///< < 0 none
    f32 value_scale = 1.0f;
    s32 neck_slot = -1;       ///< the posed player during play; -1 none
    u8 fit = 0;               ///< 1 for a model of a model list, 0 for a head model
    s32 side = -1;            ///< the player shown at character select; -1 either
    bool operator==(const part_entry&) const = default;
};

/// A model and its part entry.
struct lean_entry {
    u32 model = 0;
    part_entry value;
    bool operator==(const lean_entry&) const = default;
};

/// A chain entry's root point as the last complete pass saw it, and whether it was at rest.
struct chain_root {
    f32 x = 0;
    f32 y = 0;
    f32 z = 0;
    f32 rest = 0;
    bool operator==(const chain_root&) const = default;
};

/// The looks' diagnostic and behaviour switches, each looked up once per
/// board at its first use. Switches the looks look up at every call read the
/// environment there instead.
struct looks_switches {
    env_switch cast_log{"QK_CASTLOG"};
    env_switch part_log{"QK_PARTLOG"};
    env_switch hold_log{"QK_HOLDLOG"};
    env_switch short_names{"QK_SHORT_NAMES"};
    /// QK_SEED as the random source's first state (0: none or not a number).
    std::optional<u32> seed;
    /// QK_LEAN's entries: record -> lean, first entry first.
    std::optional<std::vector<std::pair<u32, f32>>> leans;

    // Look building and look choice.
    env_switch look_log{"QK_LOOKLOG"};
    env_switch rand_log{"QK_RANDLOG"};
    env_switch random_funny{"QK_RANDOM_FUNNY"};
    env_switch any_look{"QK_ANY_LOOK"};

    // The players' looks.
    env_switch no_build{"QK_NO_BUILD"};
    env_switch lean_by_move{"QK_LEAN_BY_MOVE"};
    /// QK_BUILD_DELAY in frames (0 unset or not a number).
    std::optional<s64> build_delay;
};

struct looks_state {
    // The switches.
    bool looks_on = false;
    bool looks_mix = false;       ///< look building mixes moves and row tables
    bool opponent_looks = false;  ///< records other than Orvek's get random named looks

    // The random source: every draw of the looks steps this word; 0 not seeded yet.
    u32 look_random_state = 0;

    // The players' looks.
    std::array<assigned_look, 2> look_assignment{};
    std::map<std::string, s32> named_looks;  ///< look name -> seed; built once per board
    bool named_looks_built = false;          ///< the list was made (it may be empty)

    // What each character record carries, by record address.
    std::map<u32, assigned_look> record_assignments;  ///< the assignment last applied
    std::map<u32, std::string> look_names;            ///< a built look's name
    std::map<u32, std::string> preset_names;          ///< the fighter a preset copied in
    std::map<u32, u32> look_row_tables;               ///< the look's 350-byte row table
    std::map<u32, u32> look_moves_origin;             ///< the moves table the look's moves come from
    std::map<u32, u8> look_kinds;
    std::map<u32, std::array<u8, 6>> look_specials;   ///< 0xFF: none
    std::map<u32, f32> look_lean_choice;              ///< 0 .. 0.999
    std::map<u32, f32> look_outfit_shift;             ///< 0 .. 0.999
    std::map<u32, s32> look_outfit_theme;             ///< 0 .. 7
    f32 last_dominance = 1.0f;                        ///< of the last build
    bool last_head_is_torso = false;                  ///< of the last build

    /// The game's fighters; built by the first look operation.
    cast_table catalogue;

    /// Record -> the look's moves table, held back while the game boots.
    std::map<u32, u32> held_values;

    // The per-frame driver.
    bool select_seen = false;  ///< the select screen was shown at the last frame's end
    s64 select_frame = -1;     ///< the frame the select screen was first seen; -1 not shown
    std::array<u32, 2> player_look_records{};  ///< the Orvek record carrying each player's look
    std::array<u32, 2> player_records{};       ///< each player's record when the select screen went
    std::array<u32, 2> last_player_records{};  ///< each player's record as last seen
    bool run_tracking = false;                 ///< one human plays: opponents met are kept
    s32 idle_frames = 0;
    std::set<u32> met_records;
    bool opponents_pending = false;            ///< opponents get looks when the select screen goes

    // The ROM tables.
    std::vector<u8> saved_pointer_table;             ///< the game's character pointer rows as first found
    std::map<u32, std::vector<u32>> model_lists;     ///< record -> its model addresses
    std::array<u8, 2> row_key_overrides{};           ///< keys of model list rows 9 and 8; 0 none
    s32 saved_kind_value = -1;                       ///< ROM 0xFD0524 before the first write; -1 not taken

    // Parameter presets.
    s32 param_preset = 0;                   ///< the preset applied last, 0..7
    s32 preset_row = 0;                     ///< the parameter row in the image; 0 the game's own
    std::array<u32, 2> preset_records{};    ///< the applied preset's two records; 0 none

    // The players' looks in the image.
    bool looks_applied = false;                    ///< the players' looks are written into the image
    bool last_at_select = false;
    std::set<u32> built_records;                   ///< build-up shown during the tracked run
    std::map<u32, saved_look> opponent_archive;    ///< Orvek's records met as opponents
    bool applying_at_select = false;               ///< the per-frame driver assigns the looks
    /// Where each player's fighter is drawn, as the object builder last saw it.
    struct drawing_record {
        bool valid = false;
        std::array<f32, 3> position{};
    };
    std::array<drawing_record, 2> drawing_records;
    s32 last_owner = -1;  ///< the last player who alone owned a drawn model; -1 none
    std::array<bool, 2> plays_reference_look{};  ///< the player's look is made from the reference fighter
    /// A player's look as the object builder draws it, worked out once per
    /// list (the maps below are not looked up per object).
    struct drawing_look {
        u32 record = 0;            ///< the player's record; 0 none
        f32 outfit_shift = -1.0f;  ///< the record's outfit; < 0 none
        s32 outfit_theme = 0;
        u32 generation = 0;        ///< the record's look generation
    };
    std::array<drawing_look, 2> drawing_looks;
    /// Record -> a count bumped whenever the record's look or its extras change:
    /// what the object builder keeps per look starts again.
    std::map<u32, u32> look_generations;
    std::array<player_build, 2> player_builds;
    std::array<std::unordered_set<u32>, 2> look_models;  ///< the models of each player's look
    std::array<departed_look, 2> departed_looks;

    // The players' leans: what the object builder turns and tints, per model.
    std::array<std::vector<lean_entry>, 2> lean_list;
    std::array<std::vector<lean_entry>, 2> previous_lean_list;
    std::array<s32, 2> lean_countdown{};
    std::array<u32, 2> lean_record{};
    std::array<f32, 2> body_lean{};
    std::array<f32, 2> lean_delta{};            ///< the smoothed tilt in degrees
    std::array<u32, 2> torso_model{};           ///< the model at the record's +0x12; 0 none
    std::unordered_map<u32, part_entry> lean_entries;         ///< model -> its entry (player 0's first)
    std::unordered_map<u32, part_entry> lean_entries_shared;  ///< player 1's entry of a model both use

    // The game's object tasks.
    std::map<u32, std::vector<chain_root>> chain_roots;  ///< task key -> its chains' roots

    // The looks' tables and code patches in the image, and the game's own
    // bytes they restore: each copy taken once per board, from the board's
    // copy of the image's top where it holds them.
    bool code_patched = false;   ///< the looks' code patches are in (or were asked for)
    bool hooks_patched = false;  ///< ... with the slot tables' hooks
    std::optional<std::array<u8, 70>> model_list_copy;    ///< the model list table's 14 rows
    struct preset_site_copy {
        std::array<std::vector<u8>, 10> bytes;  ///< empty: the site lies past the image
        bool keys_allowed = false;
    };
    std::optional<preset_site_copy> preset_site_stock;    ///< the ten parameter preset sites
    std::optional<std::array<u8, 18>> param_row_stock;    ///< the parameter row
    std::optional<std::array<bool, 4>> hookable;           ///< the hookable records without a head
    env_switch nuvo_slot_shrink{"QK_NUVO_SLOT_SHRINK"};

    // Reference models and skin colour, each worked out once per board.
    std::unordered_set<u32> reference_models;
    bool reference_models_built = false;
    s32 skin_colour_cache = -2;  ///< -2 not yet, -1 none, else the colour code

    // Seams.
    looks_switches switches;
    /// Nanoseconds of a steady clock for seeding; empty: the system's steady clock.
    std::function<u64()> clock;
    /// Told the argument of every draw of the random source, before it is made.
    std::function<void(u32 n)> draw_observer;
};

} // namespace kestrel_looks
