// The board's side of the fighter looks: the context their operations work
// on, and the members the frame runner, the reset and the looks' callers use.

#include "core/board/kestrel.h"

#include <algorithm>
#include "core/looks/build_look.h"
#include "core/looks/cast.h"
#include "core/looks/code_patches.h"
#include "core/looks/held_values.h"
#include "core/looks/look_choice.h"
#include "core/looks/look_names.h"
#include "core/looks/looks_random.h"
#include "core/looks/object_tasks.h"
#include "core/looks/plate_names.h"
#include "core/looks/player_looks.h"
#include "core/looks/preset_looks.h"
#include "core/looks/ranking_names.h"
#include "core/looks/reference_models.h"
#include "core/looks/rom_tables.h"
#include "core/looks/switching.h"
#include "core/looks/looks_driver.h"

// With m_held set the bytes go straight into maincpu, otherwise through rewrite_program. The
// direct copy checks no bounds, so address plus the number of bytes must lie within the image.
void kestrel::looks_writer::write(u32 address, std::span<const u8> bytes) {
    if (m_held) std::copy(bytes.begin(), bytes.end(), m_board.maincpu.begin() + address);
    else m_board.rewrite_program(address, bytes);
}

// Gathers the memories, the counters and the writer into the one argument most looks operations
// take; the board itself goes in as their state. The members below make a new context for each
// call and keep none, so nothing here holds on to one between frames.
kestrel_looks::context kestrel::looks_context() {
    return kestrel_looks::context{
        .rom = maincpu,
        .rom_top = rom_top_copy,
        .polygon_rom = polygons,
        .ram_a = ram_a,
        .frame_counter = frame_counter,
        .boot_frame = boot_frame,
        .state = *this,
        .writer = m_looks_writer,
    };
}

kestrel::cast_table& kestrel::cast() {
    kestrel_looks::context c = looks_context();
    return kestrel_looks::cast(c);
}

u32 kestrel::looks_random(u32 n) {
    kestrel_looks::context c = looks_context();
    return kestrel_looks::looks_random(c, n);
}

void kestrel::set_looks_seed(u32 seed) { kestrel_looks::set_looks_seed(*this, seed); }

u32 kestrel::random_record_of(const std::string& fighter) {
    kestrel_looks::context c = looks_context();
    return kestrel_looks::random_record_of(c, fighter);
}

u32 kestrel::random_record_of_any(const std::vector<std::string>& fighters) {
    kestrel_looks::context c = looks_context();
    return kestrel_looks::random_record_of_any(c, fighters);
}

f32 kestrel::record_lean(u32 record) { return kestrel_looks::record_lean(*this, record); }

// Reads from the catalogue, not from the program image that looks_context passes as rom.
u32 kestrel::held_le32(u32 record, u32 offset) { return kestrel_looks::held_le32(catalogue, record, offset); }

const char* kestrel::record_ziraved_name(u32 record) { return kestrel_looks::record_ziraved_name(record); }

// The short_names switch is read at each call, so a change of it shows in the next name asked for.
std::string kestrel::look_name(const std::map<std::string, int>& contributions) {
    return kestrel_looks::look_name(contributions, switches.short_names.on());
}

void kestrel::hold_rom_values() {
    kestrel_looks::context c = looks_context();
    kestrel_looks::hold_rom_values(c);
}

void kestrel::hold_if_booting() {
    kestrel_looks::context c = looks_context();
    kestrel_looks::hold_if_booting(c);
}

void kestrel::forget_looks_boot_state() { kestrel_looks::forget_boot_state(*this); }

void kestrel::apply_preset_look(u32 record, int preset) {
    kestrel_looks::context c = looks_context();
    kestrel_looks::apply_preset_look(c, record, preset);
}

void kestrel::make_orvek_head(u32 record, u32 head_model) {
    kestrel_looks::context c = looks_context();
    kestrel_looks::make_orvek_head(c, record, head_model);
}

int kestrel::record_preset(u32 record) { return kestrel_looks::record_preset(looks_context(), record); }

void kestrel::build_look(u32 record) {
    kestrel_looks::context c = looks_context();
    kestrel_looks::build_look(c, record);
}

bool kestrel::set_look(int player, const std::string& text) {
    kestrel_looks::context c = looks_context();
    return kestrel_looks::set_look(c, player, text);
}

const std::map<std::string, int>& kestrel::look_list() {
    kestrel_looks::context c = looks_context();
    return kestrel_looks::look_list(c);
}

void kestrel::named_look(u32 record) {
    kestrel_looks::context c = looks_context();
    kestrel_looks::named_look(c, record);
}

void kestrel::set_record_look(u32 record, int mode, int value) {
    kestrel_looks::context c = looks_context();
    kestrel_looks::set_record_look(c, record, mode, value);
}

void kestrel::reroll_look_extras(u32 record) {
    kestrel_looks::context c = looks_context();
    kestrel_looks::reroll_look_extras(c, record);
}

void kestrel::write_model_records() {
    kestrel_looks::context c = looks_context();
    kestrel_looks::write_model_records(c);
}

void kestrel::write_slot_tables() {
    kestrel_looks::context c = looks_context();
    kestrel_looks::write_slot_tables(c);
}

void kestrel::update_kind_bytes() {
    kestrel_looks::context c = looks_context();
    kestrel_looks::update_kind_bytes(c);
}

bool kestrel::patch_looks_code(bool on) {
    kestrel_looks::context c = looks_context();
    return kestrel_looks::patch_looks_code(c, on);
}

void kestrel::write_hook_data(u32 record) {
    kestrel_looks::context c = looks_context();
    kestrel_looks::write_hook_data(c, record);
}

void kestrel::write_preset_row(int n) {
    kestrel_looks::context c = looks_context();
    kestrel_looks::write_preset_row(c, n);
}

// The callback comes back through the board: a record handed to it gets set_record_look with mode
// 0 and value 0, on a second context, while c is still in use.
void kestrel::apply_param_preset(int n) {
    kestrel_looks::context c = looks_context();
    kestrel_looks::apply_param_preset(c, n, [this](u32 record) { set_record_look(record, 0, 0); });
}

bool kestrel::is_reference_record(u32 model) {
    kestrel_looks::context c = looks_context();
    return kestrel_looks::is_reference_record(c, model);
}

s32 kestrel::skin_colour() {
    kestrel_looks::context c = looks_context();
    return kestrel_looks::skin_colour(c);
}

void kestrel::character_models(int player, std::vector<u32>& out) {
    kestrel_looks::character_models(looks_context(), player, out);
}

void kestrel::patch_object_tasks() {
    kestrel_looks::context c = looks_context();
    kestrel_looks::patch_object_tasks(c);
}

u32 kestrel::player_look_record(int player) { return kestrel_looks::player_look_record(looks_context(), player); }

// The looks code reaches rebuild_opponent_looks through the callback, in the middle of its own
// work. That member makes its own context over the same board, so both see the same state.
void kestrel::apply_looks() {
    kestrel_looks::context c = looks_context();
    kestrel_looks::apply_looks(c, [this] { rebuild_opponent_looks(); });
}

void kestrel::build_players(bool at_select) {
    kestrel_looks::context c = looks_context();
    kestrel_looks::build_players(c, at_select);
}

void kestrel::set_leans() {
    kestrel_looks::context c = looks_context();
    kestrel_looks::set_leans(c);
}

// Puts the tile and character memories together with their dirty marks and change records, so that
// code writing text through the layer has at hand what must be marked along with it.
kestrel_looks::text_layer kestrel::names_layer() {
    return kestrel_looks::text_layer{tiles.tile_ram,      tiles.char_ram,      tiles.tile_dirty,  tiles.char_dirty,
                                     tiles.tiles_changed, tiles.chars_changed, tiles.char_changes};
}

// With given names the caller holds names_mutex: they are the board's plate record.
void kestrel::write_ziraved_names(const std::array<std::string, 2>* given, std::vector<name_undo>* undo) {
    const kestrel_looks::context c = looks_context();
    kestrel_looks::text_layer layer = names_layer();
    // Without given names the looks code receives a null pointer in their place, as in the calls
    // from the frame runner. The undo list is passed on either way and may be null too.
    if (!given) {
        kestrel_looks::write_ziraved_names(c, layer, nullptr, undo);
        return;
    }
    // Only the two strings come from the caller; banner, flags, positions and the extra width are
    // the board's own at the time of the call.
    const kestrel_looks::given_names names{*given, plate_banner, plate_flags, plate_pos, video.extra};
    kestrel_looks::write_ziraved_names(c, layer, &names, undo);
}

// Takes the strings from plate_names itself, where write_ziraved_names uses the caller's. It works
// on the text layer alone and so needs no context.
void kestrel::copy_name_glyphs(std::vector<name_undo>& undo) {
    kestrel_looks::text_layer layer = names_layer();
    const kestrel_looks::given_names names{plate_names, plate_banner, plate_flags, plate_pos, video.extra};
    kestrel_looks::copy_name_glyphs(layer, names, undo);
}

// The frame runner calls this in each frame, looks on or off, after the name writing. The table
// snapshot, its valid flag and the revision live in the board, so they last from one call to the
// next.
void kestrel::track_ranking_names() {
    const kestrel_looks::context c = looks_context();
    kestrel_looks::text_layer layer = names_layer();
    kestrel_looks::ranking_memory r{ranking_names, ranking_snapshot.table, ranking_snapshot.valid, ranking_revision};
    kestrel_looks::track_ranking_names(c, layer, r);
}

// Reached by two paths: with the looks on, as a callback of looks_frame; with them off, straight
// from run_frame while a parameter preset is set and the select screen is shown.
void kestrel::patch_hud_tiles() {
    const kestrel_looks::context c = looks_context();
    kestrel_looks::text_layer layer = names_layer();
    kestrel_looks::patch_hud_tiles(c, layer);
}

// The switches are set first, so that apply_looks and set_leans already run under the new values.
// The builds are restarted and the looks area cleared only after both, on a context made once they
// are done.
void kestrel::set_looks_enabled(bool on, bool mix, bool opponents) {
    kestrel_looks::set_switches(*this, on, mix, opponents);
    apply_looks();
    set_leans();
    kestrel_looks::context c = looks_context();
    kestrel_looks::restart_builds(*this);
    kestrel_looks::clear_looks_area(c);
}

void kestrel::looks_clear() { kestrel_looks::looks_clear(*this); }

// The select screen is looked for once, before the looks work starts, and the answer is handed in.
// The tile patch and the name writing go in as callbacks, so the looks code settles when in its
// frame they run.
void kestrel::looks_frame() {
    kestrel_looks::context c = looks_context();
    kestrel_looks::looks_frame(c, select_screen_shown(),
                               {.hud_tiles = [this] { patch_hud_tiles(); },
                                .names = [this] { write_ziraved_names(nullptr, nullptr); }});
}

// Judged from the tile memory alone, so it also answers while the looks are off, as run_frame
// needs for its tile patch.
bool kestrel::select_screen_shown() { return kestrel_looks::select_screen_shown(tiles.tile_ram); }

void kestrel::pick_character() {
    kestrel_looks::context c = looks_context();
    kestrel_looks::pick_character(c);
}

bool kestrel::record_in_use(u32 record) { return kestrel_looks::record_in_use(looks_context(), record); }

void kestrel::rebuild_opponent_looks() {
    kestrel_looks::context c = looks_context();
    kestrel_looks::rebuild_opponent_looks(c);
}

int kestrel::record_owner(u32 model, const std::array<f32, 3>& at) { return kestrel_looks::record_owner(*this, model, at); }

bool kestrel::build_timing(u32 model, const std::array<f32, 3>& at, kestrel_looks::build_progress& out) {
    return kestrel_looks::build_timing(*this, frame_counter, model, at, out);
}

namespace {

// The values are matched by position, so the order here must follow that of look_part; a field
// added or moved there needs the same change here.
kestrel_video::look_part part_of(const kestrel_looks::part_entry& e) {
    return {e.cos, e.sin, e.hue, e.saturation, e.value_scale, e.neck_slot, e.fit, e.side};
}

// Returns how many parts were filled in. The shared entry is looked up only once the model has an
// entry of its own: a model found in both maps gives 2, one found only in lean_entries gives 1,
// and one found only in lean_entries_shared gives 0. Parts beyond the count are left untouched.
int looks_entries(void* context, u32 model, kestrel_video::look_part& first, kestrel_video::look_part& second) {
    const kestrel& b = *static_cast<const kestrel*>(context);
    const auto f = b.lean_entries.find(model);
    if (f == b.lean_entries.end()) return 0;
    first = part_of(f->second);
    const auto s = b.lean_entries_shared.find(model);
    if (s == b.lean_entries_shared.end()) return 1;
    second = part_of(s->second);
    return 2;
}

// The context must be the board that fill_looks_hooks stored. The description is worked out at the
// time of the call, against the current frame counter, then copied field by field into the drawing
// code's own type; look_record goes out as look_key.
void looks_object(void* context, u32 model, const std::array<f32, 3>& at, kestrel_video::object_look& out) {
    kestrel& b = *static_cast<kestrel*>(context);
    kestrel_looks::drawn_model d;
    kestrel_looks::describe_model(b, b.frame_counter, model, at, d);
    out.owner = d.owner;
    out.building = d.building;
    out.frames = d.progress.frames;
    out.first = d.progress.first;
    out.second = d.progress.second;
    out.polygons = d.progress.polygons;
    out.outfit_shift = d.outfit_shift;
    out.outfit_theme = d.outfit_theme;
    out.silver = d.silver;
    out.reference = d.reference;
    out.look_key = d.look_record;
    out.look_generation = d.look_generation;
}

} // namespace

// Readies the looks for the drawing code: values that hold for the whole picture are set now,
// while questions about single models are answered later by the two callbacks.
void kestrel::fill_looks_hooks() {
    kestrel_video::object_looks_state& v = video3d.looks;
    kestrel_video::looks_hooks& h = v.hooks;
    h.rom = maincpu;
    h.work_ram = ram_a;
    h.on = looks_on;
    // With the looks off, just the memories and this flag are fresh. The other hooks keep what an
    // earlier call left, so a reader has to test the flag first.
    if (!h.on) return;
    // Where each player's fighter stood in the last list: the torso the neck fit kept.
    for (std::size_t p = 0; p < 2; ++p)
        drawing_records[p] = {v.necks[p].torso_valid, v.necks[p].torso_translation};
    kestrel_looks::context c = looks_context();
    kestrel_looks::is_reference_record(c, 0);  // the reference models, worked out once
    h.mode = boss_colour;
    h.side = select_seen;
    // Each emulated frame counts once in the neck fit and the statistics: its
    // first picture that shows the newest capture (or, without captures, its
    // own picture); not a redraw, nor smooth motion's further pictures of it.
    const bool older = video3d.smooth.blending && video3d.smooth.draw_previous;
    const bool counts = !video.redrawing && !older && m_looks_frame_uncounted;
    // Only the picture that counts clears the flag, which run_frame sets again. Of two pictures of
    // one frame, the first counts and the second is marked as redrawing; one showing the older
    // capture leaves the flag for a later picture.
    if (counts) m_looks_frame_uncounted = false;
    h.redrawing = !counts;
    h.skin_colour = kestrel_looks::skin_colour(c);
    // The bits are worked out only for a non-zero mode; otherwise they are 0.
    h.reference_bits = h.mode != 0 ? kestrel_looks::reference_bits(c) : 0;
    // Comes before the loop that reads the torso models, lean lists and lean deltas, so that
    // changes it makes to them count in this same picture.
    kestrel_looks::drawing_facts(c);
    constexpr u32 move_word = 0x06C8, player_stride = 0x1800;
    for (std::size_t p = 0; p < 2; ++p) {
        h.torso_models[p] = torso_model[p];
        // One entry with fit 0 is enough; an empty list gives false.
        h.neck_in_use[p] = std::any_of(lean_list[p].begin(), lean_list[p].end(),
                                       [](const kestrel_looks::lean_entry& e) { return e.value.fit == 0; });
        h.lean[p] = lean_delta[p];
        // Player 0's word lies at 0x06C8, player 1's at 0x06C8 + 0x1800 = 0x1EC8.
        const u64 at = move_word + player_stride * p;
        // Low byte first: 0x34 followed by 0x12 gives 0x1234. The test covers both bytes, and a
        // memory too short for them gives 0.
        h.moves[p] = at + 2 <= ram_a.size() ? static_cast<u16>(ram_a[at] | ram_a[at + 1] << 8) : 0;
    }
    // Both callbacks cast this pointer back to a kestrel, so it must be the board itself, and the
    // board must stay in place for as long as the hooks are used.
    h.context = this;
    h.entries = &looks_entries;
    h.object = &looks_object;
}
