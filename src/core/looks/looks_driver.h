#pragma once
// The looks' end-of-frame step: the select screen noticed in tile RAM, the
// players' looks assigned when it comes up, Orvek's records matched to the
// players who picked Orvek, the parameter row, the opponents' looks, and the
// other per-frame steps in their order. Also the two questions the object
// builder asks while it draws: whose look a model belongs to, and how far
// its build-up has got.

#include <array>
#include <functional>
#include <span>

#include "core/looks/looks_context.h"

namespace kestrel_looks {

/// Frames without a player before a tracked run ends (the idle count never passes it).
inline constexpr s32 idle_limit = 120;

/// What the build-up effect of a drawn model has reached.
struct build_progress {
    s64 frames = 0;    ///< frames since the build
    s32 first = 0;     ///< first phase start
    s32 second = 0;    ///< second phase start
    s32 polygons = 0;  ///< the model's polygon count, at least 1
};

/// The steps the board does itself: the select screen's tiles, the names on the plates.
struct frame_steps {
    std::function<void()> hud_tiles;
    std::function<void()> names;
};

/// A word 0xB080 followed by 0xB081, with 0xB087 a row (64 words) below the first, in the first 0x3E00 words.
bool select_screen_shown(std::span<const u16> tile_ram);

/// Orvek's records made to carry the looks of the players who picked Orvek.
void pick_character(context& c);
/// The record carries a look somebody still needs.
bool record_in_use(const context& c, u32 record);
/// The opponents' looks once the select screen has gone.
void rebuild_opponent_looks(context& c);
/// The end-of-frame step; sel: the select screen is shown.
void looks_frame(context& c, bool sel, const frame_steps& steps);

/// What the object builder is told of one drawn model.
struct drawn_model {
    int owner = -1;            ///< the player whose look holds it; -1 none
    bool building = false;
    build_progress progress;
    f32 outfit_shift = -1.0f;  ///< the owner's record's (or a departed look's); < 0 none
    s32 outfit_theme = 0;
    bool silver = false;       ///< the owner plays a look made from the reference fighter
    bool reference = false;    ///< one of the game's own fighters' models
    u32 look_record = 0;       ///< the record whose look it shows (its outfit's); 0 none
    u32 look_generation = 0;   ///< that look's generation
};

/// Bit p: player p plays the reference fighter's own record (not one the
/// looks wrote), as the record's identifying words show.
u8 reference_bits(const context& c);
/// The per-list facts of the players: which play a look made from the
/// reference fighter, and each one's record, outfit and look generation.
void drawing_facts(context& c);
/// What the looks say of the model drawn with its origin at `at`, from the
/// list's drawing_facts.
void describe_model(looks_state& s, u64 frame_counter, u32 model, const std::array<f32, 3>& at, drawn_model& out);

/// The player (0, 1) whose look holds the model, -1 for neither; `at` is
/// where the object is drawn.
int record_owner(looks_state& s, u32 model, const std::array<f32, 3>& at);
/// The build-up timing of a drawn model; false when it has none.
bool build_timing(looks_state& s, u64 frame_counter, u32 model, const std::array<f32, 3>& at, build_progress& out);

} // namespace kestrel_looks
