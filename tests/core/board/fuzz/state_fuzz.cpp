// libFuzzer target over the board's save-state loader: any bytes go to three
// boards built from the synthetic boot program: one per coprocessor model,
// and one on the looks fixture's images with the fighter looks on.
// A state that is taken must save to bytes that load again and save to the
// same bytes; the looks board then runs it one more frame, so that the
// looks' per-frame step meets whatever values the state gave its members.
// Run as `state_fuzz -qk_write_seeds=FOLDER` it writes real states to start
// the fuzzer from instead.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/board/boot_program.h"
#include "core/board/kestrel.h"
#include "core/looks/looks_boot.h"
#include "fuzz/seed_mode.h"

namespace {

std::unique_ptr<kestrel> boot_board(bool low_level, bool looks = false) {
    std::vector<u8> cxu_program = low_level ? std::vector<u8>(8192, 0) : std::vector<u8>{};
    if (looks) {
        // Both players carry looks, so that the frames before a state build them.
        auto b = looks_fixture::fixture_board(looks_fixture::boot_tables(), std::move(cxu_program));
        looks_fixture::play_looks(*b);
        return b;
    }
    kestrel::regions r = boot_program::regions();
    r.cxu_program = std::move(cxu_program);
    auto b = std::make_unique<kestrel>(std::move(r));
    b->reset();
    return b;
}

} // namespace

namespace {

std::unique_ptr<kestrel> boards[3];

int write_seeds(const std::string& folder);
void write_range_seeds(const std::string& folder);

/// Whether the state was taken.
bool check(kestrel& b, const std::uint8_t* data, std::size_t size) {
    if (!b.load_state(data, size)) return false;
    std::vector<u8> once;
    once.reserve(size); // a taken state saves to as many bytes
    b.save_state(once);
    if (!b.load_state(once.data(), once.size())) __builtin_trap();
    std::vector<u8> twice;
    twice.reserve(size);
    b.save_state(twice);
    if (once != twice) __builtin_trap();
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz_seeds::write_if_asked(*argc, *argv, write_seeds);
    std::setvbuf(stderr, nullptr, _IOFBF, 1 << 16); // the refusals' lines are many
    boards[0] = boot_board(false);
    boards[1] = boot_board(true);
    boards[2] = boot_board(false, true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    check(*boards[0], data, size);
    check(*boards[1], data, size);
    if (check(*boards[2], data, size)) boards[2]->run_frame();
    return 0;
}

namespace {

// The seeds: states of the three boards after 0, 1 and 5 frames, and the
// first sections alone.
int write_seeds(const std::string& folder) {
    for (int kind = 0; kind < 3; ++kind) {
        const bool low_level = kind == 1;
        auto b = boot_board(low_level, kind == 2);
        if (kind == 2) {
            b->look_names = {{1, "NAME"}, {7, "OTHER"}};
            b->model_lists = {{kestrel_looks::orvek_first, {1, 2, 3}}};
            b->met_records = {0xFD0004, 0xFD0005};
            b->saved_pointer_table = {1, 0x50, 0xAC, 0xFD, 0x00, 0xFF};
            b->held_values = {{kestrel_looks::orvek_second, 0x12345678}};
            b->chain_roots = {{0x4C, {{1.0f, 2.0f, 3.0f, 0.0f}}}};
            kestrel::saved_look look;
            look.name = "LOOK";
            look.kind = 3;
            look.lean_choice = 0.5f;
            b->opponent_archive = {{0xFD4F99, look}};
        }
        for (int frames : {0, 1, 5}) {
            while (b->frame_counter < static_cast<u64>(frames)) b->run_frame();
            std::vector<u8> state;
            b->save_state(state);
            const char* prefix[] = {"/sim_", "/lle_", "/looks_"};
            const std::string name = folder + prefix[kind] + std::to_string(frames);
            std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(state.data()), state.size());
            if (frames == 1) {
                std::ofstream(name + "_v60", std::ios::binary).write(reinterpret_cast<const char*>(state.data()), 302);
            }
        }
        // Stamps whose ages are negative or at the ends of the 64-bit range.
        const struct {
            u64 frame;
            s64 list0, list1, boot;
        } stamps[] = {
            {5, 12, -1, 5},                                  // list ages -7 and never
            {5, -5, 4, 6},                                   // a negative stamp that is not never
            {0x7FFFFFFFFFFFFFFFull, 0, -1, -1},              // boot age 0x8000000000000000
            {0, std::numeric_limits<s64>::min(), 3, std::numeric_limits<s64>::max()},
        };
        for (std::size_t i = 0; i < std::size(stamps); ++i) {
            b->frame_counter = stamps[i].frame;
            b->list_written = {stamps[i].list0, stamps[i].list1};
            b->boot_frame = stamps[i].boot;
            if (kind == 2) b->select_frame = -5;
            std::vector<u8> state;
            b->save_state(state);
            const char* prefix[] = {"/sim_stamps_", "/lle_stamps_", "/looks_stamps_"};
            std::ofstream(folder + prefix[kind] + std::to_string(i), std::ios::binary)
                .write(reinterpret_cast<const char*>(state.data()), static_cast<std::streamsize>(state.size()));
        }
    }
    write_range_seeds(folder);
    return 0;
}

// The looks' members that a load checks against their ranges, each at the
// edge of its range and just past it, so that the fuzzer starts on both sides.
void write_range_seeds(const std::string& folder) {
    using kestrel_looks::orvek_first;
    using kestrel_looks::orvek_second;
    const f32 inf = std::numeric_limits<f32>::infinity();
    const std::function<void(kestrel&)> edits[] = {
        [](kestrel& b) { b.look_lean_choice = {{orvek_second, 0.999f}, {orvek_first, 0.0f}}; },
        [&](kestrel& b) { b.look_lean_choice = {{orvek_second, inf}}; },
        [](kestrel& b) { b.look_outfit_shift = {{orvek_second, 0.999f}}; },
        [](kestrel& b) { b.look_outfit_shift = {{orvek_second, 1.0f}}; },
        [](kestrel& b) { b.held_values = {{orvek_second, 0xFC7000}, {0xFD2F45, 0xFC7300}}; },
        [](kestrel& b) { b.held_values = {{0xFFFFFFFC, 0xFC7000}}; },
        [](kestrel& b) { b.player_look_records = {orvek_second, orvek_first}; },
        [](kestrel& b) { b.player_look_records = {orvek_second + 1, 0}; },
        [](kestrel& b) {
            b.run_tracking = true;
            b.idle_frames = 120;
        },
        [](kestrel& b) {
            b.run_tracking = true;
            b.idle_frames = std::numeric_limits<s32>::max();
        },
        [](kestrel& b) { b.model_lists = {{orvek_second, std::vector<u32>(509, 0x40)}}; },
        [](kestrel& b) { b.model_lists = {{orvek_second, std::vector<u32>(510, 0x40)}}; },
        [](kestrel& b) { b.saved_pointer_table = looks_fixture::pointer_table_rows(14); },
        [](kestrel& b) { b.saved_pointer_table = looks_fixture::pointer_table_rows(15); },
        [](kestrel& b) { b.met_records = {0xFD0000, 0xFDFFFF}; },
        [](kestrel& b) { b.met_records = {0xFE0000}; },
        [&](kestrel& b) {
            kestrel::saved_look look;
            look.lean_choice = 0.999f;
            look.outfit_shift = 0.0f;
            b.opponent_archive = {{orvek_first, look}};
        },
        [&](kestrel& b) {
            kestrel::saved_look look;
            look.outfit_shift = inf;
            b.opponent_archive = {{orvek_first, look}};
        },
    };
    for (std::size_t i = 0; i < std::size(edits); ++i) {
        auto b = boot_board(false, true);
        b->run_frame();
        edits[i](*b);
        std::vector<u8> state;
        b->save_state(state);
        std::ofstream(folder + "/looks_ranges_" + std::to_string(i), std::ios::binary)
            .write(reinterpret_cast<const char*>(state.data()), static_cast<std::streamsize>(state.size()));
    }
}

} // namespace
