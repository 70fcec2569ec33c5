#pragma once
// The board's netplay adapter on the synthetic boot program: the variant a
// match starts, as the game does (a default option image written at the
// first boot, the flags' forms apart in the wait loop), boards interpreted
// or as native code with a map from the code-map tool, the host's hooks as
// far as the tests need them, and a session to hand to step.

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/board/board_fixture.h"
#include "core/board/boot_program.h"
#include "core/board/program_run.h"
#include "core/common/byte_order.h"
#include "core/rec/runtime.h"
#include "core/rec/varediile_game.h"
#include "net/session.h"
#include "net/test_links.h"
#include "netgame/adapter.h"

namespace netgame_test {

namespace fs = std::filesystem;
using bytes = std::vector<u8>;

/// The no-time-limit byte, its guard and the byte after it.
inline constexpr u32 time_limit_byte = 0xFE2190;
inline constexpr u8 time_limit_kept = 0xD2;    ///< the game's own clock
inline constexpr u8 time_limit_patched = 0xF2; ///< the patch's "on" byte

/// The match program's image: the default options, the flags in the loop,
/// the inputs summed into RAM B, and the time-limit site holding the game's own byte or the patch's.
inline bytes match_image(bool time_limit_patched_in = false) {
    boot_program::extras more;
    more.default_options = true;
    more.flags_in_loop = true;
    more.input_sum = true;  // the players' inputs reach RAM, so a wrong guess shows
    bytes image = boot_program::main_image(0x1000000, more);
    image[time_limit_byte] = time_limit_patched_in ? time_limit_patched : time_limit_kept;
    store_le32(&image[time_limit_byte + 1], 0x51F0F5F2);
    image[time_limit_byte + 5] = 0xFF;
    return image;
}

/// A board of the match program, reset.
inline std::unique_ptr<kestrel> match_board(bool time_limit_patched_in = false) {
    auto board = std::make_unique<kestrel>(boot_program::regions(match_image(time_limit_patched_in)));
    board->reset();
    return board;
}

/// An assets folder with the code map the tool makes from the match program,
/// once per process. The wait loop is reached only by RETIS and a register
/// jump: its entry is the one the run time notes when it interprets it.
inline const std::string& native_assets() {
    static const std::string folder = [] {
        const fs::path root = program_run::scratch() / "netgame";
        boot_program::write_folder(root / "roms", match_image());
        fs::create_directories(root / "assets");
        std::ofstream(root / "runtime_entries.txt") << "entry " << std::hex << boot_program::layout{}.loop << "\n";
        const program_run::result r = program_run::run(
            QK_MAP_TOOL,
            {(root / "roms").string(), "--frames", "10", "--out", (root / "assets" / "qk_map.txt").string(),
             "--runtime-entries", (root / "runtime_entries.txt").string()},
            true);
        EXPECT_EQ(r.exit_code, 0) << r.output;
        return (root / "assets").string();
    }();
    return folder;
}

/// The board as the host runs it natively: the run hook, the run time bound
/// and the game's native code made; false when it couldn't be.
inline bool go_native(kestrel& board) {
    board.run_hook = [](int cycles) { rec::run(cycles); };
    rec::follow_code_changes(board);
    rec::attach(board.cpu);
    testing::internal::CaptureStderr();
    const bool made = rec::varediile_game(board, native_assets());
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(made) << log;
    return made;
}

/// The adapter with each frame's inputs noted (its last run's), and the
/// hashes of its states after the frames of a window.
struct noting_adapter : qk1net::Adapter {
    using Adapter::Adapter;
    std::vector<std::array<std::uint16_t, 2>> inputs;
    u32 hashes_from = 0, hashes_to = 0;
    std::map<u32, u64> hashes;
    bytes scratch;

    void step(const std::uint16_t in[2], bool replaying, const qknet::Session& session) override {
        const u32 f = frame;
        if (inputs.size() <= f) inputs.resize(std::size_t{f} + 1);
        inputs[f] = {in[0], in[1]};
        Adapter::step(in, replaying, session);
        if (f >= hashes_from && f < hashes_to) {
            write_state(scratch);
            hashes[f] = qknet::hash_bytes(scratch.data() + qk1net::hashed_from, scratch.size() - qk1net::hashed_from);
        }
    }
};

/// A board under its adapter, each made once; native boards go back to the
/// interpreter when it goes, so the next test starts without a run time.
struct match_side {
    board_test::clean_env env;
    std::unique_ptr<kestrel> board;
    std::unique_ptr<noting_adapter> adapter;
    bool native = false;

    explicit match_side(bool native, bool time_limit_patched_in = false)
        : board(match_board(time_limit_patched_in)), native(native) {
        if (native) go_native(*board);
        adapter = std::make_unique<noting_adapter>(*board, native);
        // Boots and replays undrawn, like the host's runner; the tests need no pictures.
        board->draw_enabled = false;
    }
    ~match_side() {
        adapter.reset();
        if (native) rec::fall_back(*board);
    }
    match_side(const match_side&) = delete;
    match_side& operator=(const match_side&) = delete;
};

/// A host's start blob of a board that booted the match program once (so
/// its EEPROM image is valid), with RAM A marked; the board is made once.
inline bytes host_blob(const std::string& code = {}, u32 seed = 0x12345678) {
    static const std::unique_ptr<kestrel> board = [] {
        board_test::clean_env env;
        auto b = match_board();
        b->draw_enabled = false;
        for (int i = 0; i < 4; ++i) b->run_frame();
        for (u32 i = 0; i < 64; ++i) b->ram_a[0x8000 + i] = static_cast<u8>(i * 7 + 1);
        return b;
    }();
    return qk1net::start_blob(*board, code, seed);
}

/// The session step hands the game; the adapter never reads it.
struct idle_session {
    qknet::SimWire wire{{}, {}, 1};
    std::vector<unsigned char> none;
    struct no_game : qknet::Game {
        bool begin(const std::vector<unsigned char>&) override { return false; }
        void save(std::vector<unsigned char>&) override {}
        bool load(const std::vector<unsigned char>&) override { return false; }
        void step(const std::uint16_t[2], bool, const qknet::Session&) override {}
    } game;
    qknet::Session session{wire.end_a(), game, {}, {}, true, {}};
};

/// The hash a desync check takes of a saved state.
inline u64 state_hash(const qk1net::Adapter& adapter, const bytes& state) {
    const u64 skip = adapter.unhashed_prefix();
    return qknet::hash_bytes(state.data() + skip, state.size() - skip);
}

} // namespace netgame_test
