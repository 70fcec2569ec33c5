// The adapter's start of a match and its frame step.

#include "netgame/adapter.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "core/board/kestrel.h"
#include "core/common/byte_order.h"
#include "core/common/state_io.h"
#include "core/rec/runtime.h"
#include "netgame/identity.h"
#include "netgame/ports.h"

namespace qk1net {

namespace {

// Turns a start blob into a booted board and then steps it a frame at a time. begin parses and
// checks the settings and look codes first, resets the board, boots it once to get an option
// image, then boots it again with the match's options in place. Sound bytes from that second boot
// wait in boot_sound until collect_sound handles frame 0. step feeds the inputs, runs the frame
// and passes its captured sound on, with frame as the shared counter. The hosting side builds the
// blob, so what begin derives from it, such as the seed byte, comes out alike on both sides.
constexpr int boot_frames = 900;
constexpr int boot_tick_every = 60;
constexpr u32 match_seed_byte = 0x1160;  // RAM B

/// QK1_DUMP_BEGIN's path, read once; empty when unset.
const std::string& dump_begin_path() {
    static const std::string path = [] {
        const char* v = std::getenv("QK1_DUMP_BEGIN");
        return std::string(v ? v : "");
    }();
    return path;
}

/// QK1_TEST_VS_ROUNDS, read once.
int test_vs_rounds() {
    static const int rounds = vs_rounds_from_text(std::getenv("QK1_TEST_VS_ROUNDS"));
    return rounds;
}

struct file_closer {
    // unique_ptr skips its deleter for a null pointer, so a failed fopen does not reach fclose.
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

} // namespace

Adapter::Adapter(kestrel& board, bool varediiled) : varediiled(varediiled), board(board) {}

Adapter::~Adapter() {
    // The hook captures this adapter, which the board may outlive.
    board.sound_command_hook = nullptr;
}

void Adapter::set_peer_text(const std::string& text) { peer_text = text; }

u32 Adapter::fingerprint() const {
    return state_fingerprint(layout_text(STACK_ROOM, kestrel::ram_a_size, kestrel::ram_b_size));
}

// The flag is tested before each frame, so a game that is already up costs no frame. The hook
// fires after frames 60, 120 and so on up to 900, at most 15 times. Running out of frames is not
// reported here: begin looks at coin_setting after the first boot and at boot_flag after the
// second.
void Adapter::boot() {
    for (int i = 0; i < boot_frames; ++i) {
        if (board.boot_flag()) return;
        board.run_frame();
        if ((i + 1) % boot_tick_every == 0 && boot_tick) boot_tick();
    }
}

bool Adapter::begin(const std::vector<unsigned char>& settings) {
    // start.ram is a view into the blob and both boots copy from it, so the unwrapped bytes must
    // outlive the branch that fills them.
    std::vector<u8> unwrapped;
    std::array<std::string, 2> wrapped_texts;
    const std::vector<u8>* blob = &settings;
    if (watching) {
        if (!unwrap_start(settings, unwrapped, wrapped_texts)) return false;
        blob = &unwrapped;
    }
    start_fields start;
    if (!read_start_blob(*blob, start) || board.ram_a.size() != kestrel::ram_a_size) return false;

    choice_refused = false;
    // The blob carries the host's code; this picks the other player's: the wrap's second text for
    // a watcher, the peer's text when hosting, this player's own code when joining.
    const std::string& second_code = watching ? wrapped_texts[1] : hosting ? peer_text : own_code;
    if (choices_forbidden && !watching && (!start.code.empty() || !second_code.empty())) {
        choice_refused = true;
        return false;
    }
    // Both codes are turned into a local array first, so a refused one leaves look_texts as it
    // was.
    std::array<std::string, 2> texts;
    if (!look_text_from_code(start.code, texts[0]) || !look_text_from_code(second_code, texts[1])) return false;
    look_texts = texts;
    const bool looks = !texts[0].empty() || !texts[1].empty();
    for (const std::string& t : texts)
        if (t.size() > 1 && t[0] == 'S') board.look_list();

    if (before_state) before_state();
    if (sound_start) sound_start();
    // The hook of an earlier match may still be in the board; with the flag down, the first boot's
    // bytes are dropped.
    capturing = false;

    // The plain game first, then the match's looks.
    board.set_looks_enabled(false, false, false);
    board.apply_param_preset(0);
    board.set_ring_size(0);
    board.set_nuvo_unmasked(false);
    board.apply_rom_patches();
    bool changed = board.set_no_time_limit(false);
    // With |= the call is made even when changed is already true; || would skip the patch. One
    // flag gathers the changes, so code_changed runs at most once per begin.
    changed |= board.patch_looks_code(false);
    board.set_looks_enabled(false, false, false);
    if (looks) {
        board.look_list();
        board.looks_clear();
        apply_look_texts(board, look_texts.data());
        changed |= board.patch_looks_code(true);
    } else {
        board.looks_clear();
    }
    if (changed && code_changed) code_changed();

    board.park_io_board(true);
    board.sound_command_hook = [this](u8 byte) {
        if (capturing) captured.push_back(byte);
    };

    // Boots run undrawn; the switch is the player's again on every way out.
    struct draw_switch {
        kestrel& board;
        bool kept;
        ~draw_switch() { board.draw_enabled = kept; }
    } restore{board, board.draw_enabled};
    const auto start_board = [&] {
        board.power_on();
        std::copy(start.ram.begin(), start.ram.end(), board.ram_a.begin());
        if (varediiled) rec::attach(board.cpu);
    };
    start_board();
    board.draw_enabled = false;
    boot();

    // The first boot leaves a valid option image; the match's options go into it.
    if (board.coin_setting() < 0) return false;
    board.set_coin_setting(kestrel::free_play);
    // start_blob keeps the low 16 bits of an assignment, so -1 arrives as 65535. Values from
    // 0x8000 up are skipped, and the board keeps its own setting for them.
    for (std::size_t i = 0; i < start.assignments.size(); ++i)
        if (start.assignments[i] < 0x8000)
            board.set_assignment(static_cast<kestrel::game_assignment>(i), start.assignments[i]);

    // Then the game boots again with them, from the same memory.
    const std::span<u8> eeprom = board.eeprom_copy();
    // The options are copied out before start_board powers the board on again, and go back in
    // after that but before the game runs.
    const std::vector<u8> options(eeprom.begin(), eeprom.end());
    start_board();
    std::copy(options.begin(), options.end(), board.eeprom_copy().begin());
    if (looks) {
        board.set_looks_seed(start.seed);
        board.set_looks_enabled(true, true, false);
    }
    capturing = true;
    captured.clear();
    boot();
    // Both sides get the same value from 0 to 7 out of the shared seed. Seed 1 gives 0x9E3779B1,
    // shifted 0x9E37, masked 7; seed 2 gives 6. It is written after the boot, so the booting game
    // can't overwrite it.
    board.ram_b[match_seed_byte] = static_cast<u8>(((start.seed * 0x9E3779B1u) >> 16) & 7);

    board.draw_enabled = restore.kept;
    frame = 0;
    if (!dump_begin_path().empty()) dump_begin(dump_begin_path());

    // The second boot's messages are heard with frame 0.
    reset_match_sound(0);
    late_effects = unheard_effects = held_music_frames = held_effect_frames = 0;
    most_frames_ahead = 0;
    boot_sound.clear();
    // An unfinished message and the running status stay in frame 0's record, where collect_sound
    // goes on from them. Whole messages go to boot_sound, because running frame 0 replaces that
    // record's message list.
    sound_frame& first = sound_frames[0];
    message_list messages;
    split_messages(captured, first.status, first.partial, messages);
    for (const std::vector<u8>& m : messages) boot_sound.insert(boot_sound.end(), m.begin(), m.end());
    captured.clear();

    // load refuses states while this is set, so it must not carry over from the last match.
    stack_too_deep = false;
    return board.boot_flag();
}

// Writes the board's state alone, without the stack area or frame number that write_state adds,
// and a text file with a label and offset per section. A file that can't be opened is skipped.
void Adapter::dump_begin(const std::string& path) {
    std::vector<u8> state;
    std::vector<state_section> sections;
    board.save_state(state, &sections);
    if (const file_ptr f{std::fopen(path.c_str(), "wb")}) std::fwrite(state.data(), 1, state.size(), f.get());
    if (const file_ptr f{std::fopen((path + ".txt").c_str(), "w")})
        for (const state_section& s : sections) std::fprintf(f.get(), "%s %zu\n", s.label, static_cast<std::size_t>(s.offset));
}

void Adapter::step(const std::uint16_t inputs[2], bool replaying, const qknet::Session&) {
    ports_from_inputs(inputs, board);
    if (watch_sound_out)
        for (std::vector<u8>& bytes : pending_watch_sound) watch_sound_out(bytes);
    pending_watch_sound.clear();
    // frame_runner may call collect_sound itself, which sets this flag; the fallback below then
    // stays out, so the frame's sound is not collected twice.
    sound_collected = false;
    if (frame_runner) frame_runner(replaying);
    else board.run_frame();
    if (!sound_collected) {
        collect_sound(released);
        release_sound(released);
    }
    if (frame_done) frame_done(frame);
    // Counted up last: collect_sound files its messages under frame, and frame_done gets the
    // number of the frame just run.
    ++frame;
}

std::vector<u8> start_blob(kestrel& board, const std::string& code, u32 seed) {
    std::array<u16, 6> assignments{};
    for (std::size_t i = 0; i < assignments.size(); ++i)
        assignments[i] = static_cast<u16>(board.assignment(static_cast<kestrel::game_assignment>(i)));
    // Versus matches are always of three rounds, whatever the host's own setting.
    assignments[static_cast<std::size_t>(kestrel::game_assignment::rounds_vs)] = static_cast<u16>(test_vs_rounds());
    return make_start_blob(board.ram_a, assignments, seed, code);
}

u32 seed_from_clock(u32 nanoseconds) {
    // Multiplying by an odd number is one-to-one in 32 bits, so a single input ends at 0, and that
    // one becomes 1. An input of 1 gives 0x9E3779B1 ^ 0x9E3779B9 = 8.
    const u32 seed = (nanoseconds * 0x9E3779B1u) ^ 0x9E3779B9u;
    return seed == 0 ? 1 : seed;
}

std::vector<u8> host_settings(Adapter& adapter) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch()).count();
    return start_blob(adapter.board, adapter.own_code, seed_from_clock(static_cast<u32>(ns)));
}

} // namespace qk1net
