#pragma once
// The fighter looks' part in object building. The board fills a plain view of
// the looks state (values and two callbacks with a context) at the start of
// each frame's list, so this library stays free of the looks library: the
// part entries of a model, and what the looks say of one drawn object (its
// owner, its build-up, its outfit). From those, per object: the part entry's
// turn, the build-up's phases per polygon, the silver and gold looks, the
// outfit recolouring, the skin matching of a borrowed part to its look's
// skin; and, across passes, the neck fit of a head drawn on another
// fighter's torso.

#include <array>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "core/common/types.h"

namespace kestrel_video {

// Colours: 5-bit components and the HSV the looks work in.
struct hsv {
    f32 h = 0, s = 0, v = 0;
};

/// How one model is shown: a turn about the vertical axis, a recolouring, and
/// which player's neck and side of the screen it belongs to.
struct look_part {
    f32 cos = 1.0f, sin = 0.0f;
    f32 hue = -1.0f;         ///< < 0 no recolouring
    f32 saturation = -1.0f;  ///< < 0 no target saturation
    f32 value_scale = 1.0f;
    s32 neck_slot = -1;      ///< < 0 no neck fit
    u8 fit = 0;              ///< set: the head is not measured
    s32 side = -1;           ///< < 0 either side
};

/// What the looks say of one drawn object.
struct object_look {
    s32 owner = -1;            ///< the player whose look holds the model; -1 none
    bool building = false;     ///< the owner's look is being built up
    s64 frames = 0;            ///< frames since the look was built
    s32 first = 0, second = 0; ///< the two phases' starts
    s32 polygons = 1;          ///< the model's polygon count
    f32 outfit_shift = -1.0f;  ///< < 0 the record has no outfit
    s32 outfit_theme = 0;
    bool silver = false;       ///< the owner plays a look made from the reference fighter, metal on
    bool reference = false;    ///< the model is one of the game's own fighters'
    u32 look_key = 0;          ///< the look it shows (a character record); 0 none
    u32 look_generation = 0;   ///< changes when that record's look changes
};

/// Themes 1 and 2: per look, the hue and value of the polygons drawn in a
/// frame, and the median bin of the last frame's.
struct theme_histogram {
    static constexpr std::size_t bins = 512;
    u32 generation = 0;
    u64 frame = 0;
    bool started = false;
    std::array<u32, bins> counts{};
    s32 median = -1;  ///< -1: no frame counted yet

    /// Starts frame f (the last frame's median kept) or a new look's generation.
    void begin(u32 look_generation, u64 f);
};

/// Skin matching's statistics of one set of skin colours: their sums and count.
struct skin_stats {
    static constexpr u64 most = 100000;  ///< samples past this are not added
    f64 h = 0, s = 0, v = 0;
    u64 count = 0;

    void add(const hsv& c);
};

/// The looks state as object building reads it; the board fills it at the
/// start of each frame's list (pointers stay valid while the list is drawn).
struct looks_hooks {
    bool on = false;            ///< the looks are on: nothing below is read when off
    s32 mode = 0;               ///< metal looks: 0 off, 1 the second player's only, 2 both
    bool side = false;          ///< previews stand on their players' halves (character select)
    bool redrawing = false;     ///< the frame shown was counted already (a redraw, a further picture of it): the neck gap stays, nothing counts
    u8 reference_bits = 0;      ///< bit p: player p plays the reference fighter's own record
    s32 skin_colour = -1;       ///< the silver look's lighting entry; -1 none
    std::array<u32, 2> torso_models{};  ///< each player's torso model; 0 none
    std::array<bool, 2> neck_in_use{};  ///< the player's leans hold head entries
    std::array<f32, 2> lean{};          ///< each player's lean, for the head log
    std::array<u16, 2> moves{};         ///< each player's move word, for the head log
    // Where the fighter record and its models are, for the model dump.
    std::span<const u8> rom;            ///< the main ROM image (V60 addresses)
    std::span<const u8> work_ram;       ///< work RAM (V60 0x400000)

    void* context = nullptr;
    /// The model's part entries: 0 none, 1 first only, 2 both.
    int (*entries)(void* context, u32 model, look_part& first, look_part& second) = nullptr;
    /// What the looks say of the model drawn with its origin at `at`.
    void (*object)(void* context, u32 model, const std::array<f32, 3>& at, object_look& out) = nullptr;
};

/// One player's neck: the torso as last drawn, the head's measurement, the gap.
struct neck_slot {
    bool torso_valid = false;
    std::array<f32, 9> torso_rows{}, torso_inverse{};
    std::array<f32, 3> torso_translation{};
    std::array<f32, 6> torso_box{3.4e38f, 3.4e38f, 3.4e38f, -3.4e38f, -3.4e38f, -3.4e38f};
    u32 torso_record = 0;
    bool head_measured = false;
    s32 axis = 0;
    f32 sign = 1.0f;
    f32 head_low = 0;
    f32 gap = 0;
    bool head_logged = false;
    std::array<f32, 9> head_rows{}, head_torso_rows{};
};

/// The model dump's file and the models it wrote.
struct model_dump_state {
    bool read = false;          ///< QK_DUMP_ZIRAVED looked up
    bool on = false;
    u64 frame = 0;
    std::string path;           ///< empty: the error stream
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file{nullptr, &std::fclose};
    bool open_failed = false;
    std::unordered_set<u32> written;
};

/// The switches of the outfit: QK_OUTFIT ("off", a number, empty) and QK_OUTFIT_THEME.
struct outfit_switches {
    bool off = false;
    bool has_shift = false;
    f32 shift = 0;
    bool has_theme = false;
    s32 theme = 0;
};
/// The looks' drawing state the board keeps in its 3D state.
struct object_looks_state {
    looks_hooks hooks;
    /// A model's draws in one frame's list (for the entry choice and for the
    /// reference bits), and skin matching's statistics of the model's own
    /// skin, for a model drawn in a look without a part hue.
    struct model_draws {
        u64 list = 0;  ///< the list they were counted in; counts of older lists read 0
        s32 entries = 0, reference = 0;
        skin_stats skin;  ///< kept across lists
    };
    /// Model -> its draws and skin. Kept across lists (the models drawn are
    /// few and fixed), so counting a draw allocates nothing once a model is
    /// known, and one look-up per object serves both.
    std::unordered_map<u32, model_draws> draws;
    u64 lists = 0;  ///< frames' lists started
    std::array<neck_slot, 2> necks;
    /// (generation << 32 | look) -> themes 1 and 2's counts: a departed look
    /// keeps its own, a changed look starts a new one.
    std::unordered_map<u64, theme_histogram> histograms;
    /// Skin matching: (generation << 32 | look) -> the skin of the look's own
    /// parts (kept like the histograms); a model's own skin is in `draws`.
    std::unordered_map<u64, skin_stats> look_skins;
    bool skin_read = false;  ///< QK_SKIN_MATCH looked up
    bool skin_off = false;   ///< QK_SKIN_MATCH=off
    model_dump_state dump;
    bool outfit_read = false;  ///< QK_OUTFIT and QK_OUTFIT_THEME looked up
    outfit_switches outfit;
};

hsv to_hsv(u32 r5, u32 g5, u32 b5);
/// HSV back to 5-bit components (hue taken mod 1), each rounded and clamped to 0..31.
void from_hsv(f32 h, f32 s, f32 v, u32& r5, u32& g5, u32& b5);
enum class colour_class { grey, kept, outfit };
colour_class classify(const hsv& c);

/// The part entry's recolouring (hue >= 0) of 5-bit components; false: the colour stays.
bool recolour(const look_part& part, u32& r5, u32& g5, u32& b5);
/// The outfit theme's change with hue shift d; false: the colour stays.
/// Themes 1 and 2 need their look's histogram: without one they change nothing.
bool outfit_theme_colour(s32 theme, f32 d, u32& r5, u32& g5, u32& b5, theme_histogram* histogram = nullptr,
                         bool count = false);
/// Skin matching in a model with a part hue: a colour the recolouring kept
/// that is skin goes to the look's statistics.
void skin_sample(const hsv& c, skin_stats& look);
/// Skin matching in a model without a part hue: a skin colour takes the
/// look's mean hue and saturation, and its value moves by the look's mean
/// less the model's own. add: the colour joins the model's statistics first.
/// False: the colour stays.
bool skin_match(const skin_stats& look, skin_stats& model, bool add, u32& r5, u32& g5, u32& b5);

/// The histogram bin of a colour: hue in 16 steps, value level in 32.
s32 histogram_bin(const hsv& c);

/// The build-up's phase of polygon i: hidden, white, grey or normal.
enum class build_phase { hidden, white, grey, normal };
build_phase phase_of(const object_look& l, s64 i);
/// White and grey components.
void phase_colour(build_phase p, u32& r5, u32& g5, u32& b5);

/// The silver look's components.
void silver_components(u32& r5, u32& g5, u32& b5);
/// The gold look's one grey component.
u32 gold_grey(u32 r5, u32 g5, u32 b5);
/// The gold ramp applied to a colour word made from the gold grey.
u32 gold_colour(u32 colour);

outfit_switches outfit_switches_from(const char* outfit, const char* theme);
/// The shift and theme a record is drawn with; false for no outfit change.
bool outfit_of(const outfit_switches& sw, const object_look& l, f32& shift, s32& theme);

// neck_fit.cpp

/// The torso drawn with the matrix m (3x3 rows, then the translation) and
/// the model's cached vertices.
void record_torso(neck_slot& slot, const std::array<f32, 12>& m, std::span<const f32> points, u32 record);
/// Measures a head drawn with matrix m (unless fit is set) and gives the
/// offset to add to its model-space vertices; false: none.
bool head_offset(neck_slot& slot, bool fit, const std::array<f32, 12>& m, std::span<const f32> points,
                 const look_part& part, std::array<f32, 3>& out);
/// The start of a frame's list: the last list's measurements become gaps.
/// torso_points: each player's torso model's cached vertices.
void neck_pass_start(std::array<neck_slot, 2>& necks, const looks_hooks& hooks,
                     const std::array<std::span<const f32>, 2>& torso_points, u64 frame_counter);

} // namespace kestrel_video
