// The board's save state: a 16-byte header ("QK1S", version 1, the frame
// counter), then the sections in a fixed order with no tags or lengths of
// their own. Two boards in the same state write the same bytes, and a state
// loaded and saved again gives back its own bytes. States come from files and
// peers: every count is checked against the bytes left before anything is
// copied, and values that index the board's arrays are checked after loading.

#include <bit>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <span>
#include <type_traits>

#include "core/board/kestrel.h"
#include "core/board/kestrel_cxu_lle.h"
#include "core/common/byte_order.h"
#include "core/common/state_io.h"
#include "core/looks/state_ranges.h"

namespace {

constexpr char magic[4] = {'Q', 'K', '1', 'S'};
constexpr u32 version = 1;
constexpr std::size_t header_size = 16;

// One walk over the fields serves saving and loading (state_field's rule);
// the names below say which encoding each field takes.

template <typename Io, typename T>
void scalar(Io& io, T& v) {
    state_field(io, v);
}
template <typename Io, typename T>
void block(Io& io, T& a) {
    state_field(io, a);
}

void flag(state_writer& w, const bool& v) { w.put_bool(v); }
void flag(state_reader& r, bool& v) { r.get_bool(v); }

/// A V60 flag goes out as 0 or 1: the interpreter keeps a flag that a PSW
/// write set as 8, 4 or 2 where native code keeps 1, and equal machines must
/// write equal bytes. A load takes every form the check after it accepts.
void cpu_flag(state_writer& w, const u8& v) { w.put_u8(v != 0 ? 1 : 0); }
void cpu_flag(state_reader& r, u8& v) { state_field(r, v); }

/// A vector of fixed size as raw bytes, without a count.
template <typename T>
void raw(state_writer& w, const std::vector<T>& v) {
    w.put(v.data(), v.size() * sizeof(T));
}
template <typename T>
void raw(state_reader& r, std::vector<T>& v) {
    r.get(v.data(), v.size() * sizeof(T));
}

template <typename M>
void memory(state_writer& w, const M& m) {
    w.put_memory(std::span(m.data(), m.size()));
}
template <typename M>
void memory(state_reader& r, M& m) {
    r.get_memory(std::span(m.data(), m.size()));
}

/// A frame stamp as its age; "never" (-1) travels as -1.
void stamp(state_writer& w, const s64& v, u64 frame) { w.put_stamp(v, frame); }
void stamp(state_reader& r, s64& v, u64 frame) { r.get_stamp(v, frame); }

/// A frame stamp whose every negative value means "never", which travels as -1.
void stamp_or_never(state_writer& w, const s64& v, u64 frame) { w.put_stamp_any_negative(v, frame); }
void stamp_or_never(state_reader& r, s64& v, u64 frame) { r.get_stamp_any_negative(v, frame); }

/// A frame stamp always as its age, without the rule for "never".
void age(state_writer& w, const s64& v, u64 frame) { w.put_s64(frame_counter_minus(frame, v)); }
void age(state_reader& r, s64& v, u64 frame) {
    s64 a = 0;
    if (r.get_s64(a)) v = frame_counter_minus(frame, a);
}

// Maps, sets and lists of the looks' section.
template <typename V>
void map(state_writer& w, const std::map<u32, V>& m) {
    w.put_map(m);
}
template <typename V>
void map(state_reader& r, std::map<u32, V>& m) {
    r.get_map(m);
}
void key_set(state_writer& w, const std::set<u32>& s) { w.put_set(s); }
void key_set(state_reader& r, std::set<u32>& s) { r.get_set(s); }
void byte_list(state_writer& w, const std::vector<u8>& v) { w.put_bytes(v); }
void byte_list(state_reader& r, std::vector<u8>& v) { r.get_bytes(v); }
void text(state_writer& w, const std::string& t) { w.put_text(t); }
void text(state_reader& r, std::string& t) { r.get_text(t); }

/// The part of the program image the looks patch, when the image reaches it.
void rom_slice(state_writer& w, kestrel& k) {
    if (k.maincpu.size() > 0xFFFFFF) w.put(k.maincpu.data() + kestrel::rom_top_offset, kestrel::rom_top_size);
}
void rom_slice(state_reader& r, kestrel& k) {
    if (k.maincpu.size() <= 0xFFFFFF) return;
    // Through the board's rewrite, so that native code made from the bytes
    // hears of those that change.
    const std::span<const u8> bytes = r.take(kestrel::rom_top_size);
    if (!bytes.empty()) k.rewrite_program(kestrel::rom_top_offset, bytes);
}

// Encodings of the looks' members that the stream gives by their widths.

/// A record's assignment as a pair of u32.
void assignment_map(state_writer& w, const std::map<u32, kestrel::assigned_look>& m) {
    std::map<u32, std::pair<u32, u32>> pairs;
    for (const auto& [key, a] : m) pairs.emplace(key, std::pair{static_cast<u32>(a.mode), static_cast<u32>(a.value)});
    w.put_map(pairs);
}
void assignment_map(state_reader& r, std::map<u32, kestrel::assigned_look>& m) {
    std::map<u32, std::pair<u32, u32>> pairs;
    r.get_map(pairs);
    m.clear();
    for (const auto& [key, p] : pairs) m.emplace(key, kestrel::assigned_look{static_cast<s32>(p.first), static_cast<s32>(p.second)});
}

/// Chain roots as a list of u32: four float bit patterns per entry.
void root_map(state_writer& w, const std::map<u32, std::vector<kestrel::chain_root>>& m) {
    std::map<u32, std::vector<u32>> lists;
    for (const auto& [key, roots] : m) {
        std::vector<u32>& words = lists[key];
        for (const kestrel::chain_root& c : roots)
            for (f32 v : {c.x, c.y, c.z, c.rest}) words.push_back(std::bit_cast<u32>(v));
    }
    w.put_map(lists);
}
void root_map(state_reader& r, std::map<u32, std::vector<kestrel::chain_root>>& m) {
    std::map<u32, std::vector<u32>> lists;
    r.get_map(lists);
    m.clear();
    for (const auto& [key, words] : lists) {
        // Only whole entries were ever written.
        if (words.size() % 4 != 0) return r.fail();
        std::vector<kestrel::chain_root>& roots = m[key];
        for (std::size_t i = 0; i < words.size(); i += 4)
            roots.push_back({std::bit_cast<f32>(words[i]), std::bit_cast<f32>(words[i + 1]),
                             std::bit_cast<f32>(words[i + 2]), std::bit_cast<f32>(words[i + 3])});
    }
}

/// A part of a saved look that the record may lack: a presence flag, then the value when present.
template <typename T>
void maybe(state_writer& w, const std::optional<T>& v) {
    w.put_bool(v.has_value());
    if (v) state_field(w, *v);
}
template <typename T>
void maybe(state_reader& r, std::optional<T>& v) {
    bool present = false;
    v.reset();
    if (!r.get_bool(present) || !present) return;
    T value{};
    state_field(r, value);
    if (r.ok()) v = value;
}

template <typename Io, typename L>
void saved_look_fields(Io& io, L& l) {
    block(io, l.bytes);
    text(io, l.name);
    maybe(io, l.lean_choice);
    maybe(io, l.outfit_shift);
    maybe(io, l.outfit_theme);
    maybe(io, l.moves_origin);
    maybe(io, l.row_table);
    maybe(io, l.kind);
    maybe(io, l.specials);
}

/// The looks put aside: a count, then each record and its saved look, records ascending.
void archive(state_writer& w, std::map<u32, kestrel::saved_look>& m) {
    w.put_u64(m.size());
    for (auto& [key, look] : m) {
        w.put_u32(key);
        saved_look_fields(w, look);
    }
}
void archive(state_reader& r, std::map<u32, kestrel::saved_look>& m) {
    m.clear();
    u64 n = 0;
    if (!r.get_u64(n)) return;
    // Each entry takes its key, its bytes, a text count and seven flags.
    constexpr u64 least = 4 + kestrel_looks::record_size + 8 + 7;
    if (n > r.left() / least) return r.fail();
    for (u64 i = 0; i < n && r.ok(); ++i) {
        u32 key = 0;
        kestrel::saved_look look;
        r.get_u32(key);
        saved_look_fields(r, look);
        if (r.ok()) m.emplace(key, std::move(look));
    }
}

template <typename Io>
void walk_looks(Io& io, kestrel& k) {
    io.section("random fighter");
    scalar(io, k.look_random_state);
    for (kestrel::assigned_look& a : k.look_assignment) scalar(io, a.mode);
    for (kestrel::assigned_look& a : k.look_assignment) scalar(io, a.value);
    flag(io, k.select_seen);
    flag(io, k.looks_applied);
    flag(io, k.opponents_pending);
    flag(io, k.run_tracking);
    block(io, k.player_look_records);
    block(io, k.player_records);
    block(io, k.last_player_records);
    block(io, k.preset_records);
    block(io, k.row_key_overrides);
    scalar(io, k.param_preset);
    scalar(io, k.saved_kind_value);
    scalar(io, k.preset_row);
    flag(io, k.last_at_select);
    scalar(io, k.idle_frames);
    scalar(io, k.last_dominance);
    flag(io, k.last_head_is_torso);
    stamp_or_never(io, k.select_frame, k.frame_counter);
    map(io, k.look_names);
    map(io, k.preset_names);
    map(io, k.held_values);
    map(io, k.look_row_tables);
    map(io, k.look_lean_choice);
    map(io, k.look_moves_origin);
    map(io, k.look_outfit_theme);
    map(io, k.look_kinds);
    map(io, k.look_specials);
    assignment_map(io, k.record_assignments);
    map(io, k.look_outfit_shift);
    map(io, k.model_lists);
    key_set(io, k.met_records);
    byte_list(io, k.saved_pointer_table);
    root_map(io, k.chain_roots);
    archive(io, k.opponent_archive);
}

void queue(state_writer& w, const cxu_fifo& q) { q.save(w); }
void queue(state_reader& r, cxu_fifo& q) { q.load(r); }

void core_state(state_writer& w, const mb86233_cpu& c) { c.save_state(w); }
void core_state(state_reader& r, mb86233_cpu& c) { c.load_state(r); }

void simulation(state_writer& w, const cxu_sim& s) { s.save(w); }
void simulation(state_reader& r, cxu_sim& s) { s.load(r); }

void cxu_lle_section(state_writer& w, kestrel& k) { k.write_cxu_lle(w); }
void cxu_lle_section(state_reader& r, kestrel& k) { k.read_cxu_lle(r); }

bool one_of(u32 v, std::initializer_list<u32> accepted) {
    for (u32 a : accepted)
        if (v == a) return true;
    return false;
}

bool within(s64 v, s64 lo, s64 hi) { return v >= lo && v <= hi; }

// What only a load does, at fixed points of the walk; they run whatever the
// reader's flag says.
void after_v60(state_writer&, kestrel&) {}
void after_v60(state_reader& r, kestrel& k) {
    v60_cpu& c = k.cpu;
    c.m_stopped = false;
    const bool good = one_of(c.m_flag_cy, {0, 1, 8}) && one_of(c.m_flag_ov, {0, 1, 4}) &&
                      one_of(c.m_flag_s, {0, 1, 2}) && one_of(c.m_flag_z, {0, 1}) && c.m_irq_line <= 1 &&
                      c.m_nmi_line <= 1 && c.m_retry <= 1 && within(*c.m_cycles_ptr, -0x1000000, 0x1000000);
    if (!good) r.fail();
}

/// The looks' members that index, loop or write must hold what the looks
/// give them; anything else refuses the state.
void after_looks(state_writer&, kestrel&) {}
void after_looks(state_reader& r, kestrel& k) {
    if (!r.ok()) return;
    kestrel_looks::context c = k.looks_context();
    if (const char* member = kestrel_looks::loaded_state_fault(c)) {
        std::fprintf(stderr, "kestrel: a state's value out of range (%s)\n", member);
        r.fail();
    }
}

void after_tiles(state_writer&, kestrel&) {}
void after_tiles(state_reader&, kestrel& k) {
    // The per-word marks are not in the stream: everything counts as changed.
    ++k.tiles.char_changes;
    k.tiles.full_refresh = true;
}

template <typename Io>
void walk(Io& io, kestrel& k) {
    const u64 frame = k.frame_counter;

    io.section("v60");
    v60_cpu& c = k.cpu;
    block(io, c.m_reg);
    cpu_flag(io, c.m_flag_cy);
    cpu_flag(io, c.m_flag_ov);
    cpu_flag(io, c.m_flag_s);
    cpu_flag(io, c.m_flag_z);
    scalar(io, c.m_irq_line);
    scalar(io, c.m_nmi_line);
    scalar(io, c.m_retry);
    // Wherever the count lives now: the interpreter's own or the run time's budget.
    scalar(io, *c.m_cycles_ptr);
    after_v60(io, k);

    io.section("ram");
    memory(io, k.ram_a);
    memory(io, k.ram_b);

    io.section("display lists");
    memory(io, k.lists[0]);
    memory(io, k.lists[1]);
    scalar(io, k.list_control[0]);
    scalar(io, k.list_control[1]);
    stamp(io, k.list_written[0], frame);
    stamp(io, k.list_written[1], frame);

    io.section("palette");
    memory(io, k.palette_ram);
    memory(io, k.colour_table);

    io.section("tiles");
    memory(io, k.tiles.tile_ram);
    memory(io, k.tiles.char_ram);
    after_tiles(io, k);

    io.section("machine");
    scalar(io, k.rom_bank);
    raw(io, k.io_shared);
    for (u8& port : k.input_ports) scalar(io, port);
    scalar(io, k.standin_command);
    scalar(io, k.standin_busy);
    for (u16& v : k.timer_period) scalar(io, v);
    for (u16& v : k.timer_readback) scalar(io, v);
    for (s64& v : k.timer_count) scalar(io, v);
    scalar(io, k.latch_e00006);
    scalar(io, k.irq_pending);
    scalar(io, k.irq_mask);
    scalar(io, k.irq_level);
    scalar(io, k.sound_next);
    scalar(io, k.sound_out);
    scalar(io, k.sound_reply);
    scalar(io, k.sound_out_delay);
    scalar(io, k.sound_reply_delay);

    io.section("cxu glue");
    scalar(io, k.cxu_address);
    scalar(io, k.cxu_data_latch);
    scalar(io, k.cxu_last_read);
    scalar(io, k.cxu_fifo_latch);

    if (k.lle) cxu_lle_section(io, k);
    else simulation(io, k.cxu);

    if (k.looks_on) {
        io.section("random fighter: rom");
        rom_slice(io, k);
        walk_looks(io, k);
        after_looks(io, k);
    }

    io.section("host");
    age(io, k.boot_frame, frame);
    block(io, k.ranking_snapshot.table);
    flag(io, k.ranking_snapshot.valid);
    flag(io, k.clock_held);
}

void after_cxu_lle(state_writer&, kestrel::cxu_lle&) {}
void after_cxu_lle(state_reader&, kestrel::cxu_lle& m) { m.stopped = false; }

template <typename Io>
void walk_cxu_lle(Io& io, kestrel::cxu_lle& m) {
    io.section("cxu");
    block(io, m.ram_a);
    block(io, m.ram_b);
    memory(io, m.data_ram);
    block(io, m.reg);
    queue(io, m.fifo_in);
    queue(io, m.fifo_out);
    core_state(io, m.core);
    after_cxu_lle(io, m);
}



} // namespace

void kestrel::write_sections(state_writer& w) { walk(w, *this); }

void kestrel::read_sections(state_reader& r) {
    walk(r, *this);
    if (!check_state()) r.fail();
}

void kestrel::write_cxu_lle(state_writer& w) { walk_cxu_lle(w, *lle); }

void kestrel::read_cxu_lle(state_reader& r) { walk_cxu_lle(r, *lle); }

void kestrel::save_state(std::vector<u8>& out, std::vector<state_section>* sections, bool append) {
    if (sections) sections->clear();
    if (!append) out.clear();
    if (sections) sections->push_back({"header", out.size()});
    state_writer w(out, sections);
    w.put(magic, sizeof magic);
    w.put_u32(version);
    w.put_u64(frame_counter);
    write_sections(w);
}

bool kestrel::load_state(const u8* data, std::size_t size) {
    if (size < header_size || std::memcmp(data, magic, sizeof magic) != 0 || load_le32(data + 4) != version)
        return false;
    // Set first: every section's frame stamps are ages against it.
    frame_counter = load_le64(data + 8);

    state_reader r(data + header_size, size - header_size);
    read_sections(r);
    // The bank and the memories may have changed under the V60's direct pages.
    refresh_pages();
    if (!r.ok() || !r.at_end()) {
        std::fprintf(stderr, "kestrel: a state not taken (%s, %s)\n", r.ok() ? "bytes left over" : "refused",
                     r.label());
        return false;
    }
    // What the stream leaves out follows from what it holds.
    palette_rederive();
    forget_layer_pictures();
    return true;
}

bool kestrel::check_state() {
    constexpr s64 two32 = s64{1} << 32;
    const auto sound_byte = [](s32 v) { return v >= -1 && v <= 255; };
    const auto delay = [](s32 v) { return v >= -0x1000000 && v <= 0x1000000; };
    const struct {
        int line;
        bool good;
    } checks[] = {
        {189, rom_bank >= rom_bank_base && rom_bank <= rom_bank_base + 0x700000 && rom_bank % 0x100000 == 0 &&
                  u64{rom_bank} + 0x100000 <= maincpu.size()},
        {190, irq_level >= 0 && irq_level <= 7},
        {191, sound_byte(sound_next) && sound_byte(sound_out) && sound_byte(sound_reply)},
        {192, delay(sound_out_delay) && delay(sound_reply_delay)},
        {194, within(timer_count[0], -two32, two32) && within(timer_count[1], -two32, two32)},
        {195, within(standin_busy, -two32, two32)},
        {196, cxu.depth <= cxu_stack_size},
    };
    for (const auto& c : checks) {
        if (c.good) continue;
        std::fprintf(stderr, "kestrel: a state's value out of range (line %d)\n", c.line);
        return false;
    }
    return true;
}
