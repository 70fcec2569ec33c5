// The whole game varediiled through varediile_game, on the synthetic boot
// program: the shipped (empty) code map and a map the tool wrote must give
// the interpreter's machine frame by frame; a missing or unreadable map gives
// false and leaves the board on the interpreter.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/board/program_run.h"
#include "core/rec/native_code.h"
#include "core/rec/run_trace.h"
#include "core/rec/tool/run_recorder.h"
#include "core/rec/varediile_game.h"
#include "core/rec/boot_lockstep.h"

namespace {

namespace fs = std::filesystem;

void expect_same_first_frames(rec_test::boot_boards& b, int frames) {
    for (int frame = 0; frame < frames; ++frame) {
        SCOPED_TRACE(frame);
        b.interp.run_frame();
        b.native.run_frame();
        ASSERT_FALSE(b.native.cpu.m_stopped);
        ASSERT_EQ(b.interp.ram_a, b.native.ram_a);
        ASSERT_EQ(b.interp.ram_b, b.native.ram_b);
        ASSERT_EQ(rec_test::state_with_plain_flags(b.interp), rec_test::state_with_plain_flags(b.native));
    }
    EXPECT_EQ(load_le32(&b.native.ram_b[boot_program::boot_marker - 0x500000]), boot_program::boot_marker_value);
}

/// An assets folder in the scratch folder holding the given map file.
fs::path assets_with(const std::string& name, const fs::path& map) {
    const fs::path folder = program_run::scratch() / name;
    fs::create_directories(folder);
    if (!map.empty()) fs::copy_file(map, folder / "qk_map.txt", fs::copy_options::overwrite_existing);
    return folder;
}

TEST(RecGame, TheShippedMapGivesTheInterpretersMachineFrameByFrame) {
    rec_test::boot_boards b;
    testing::internal::CaptureStderr();
    const bool made = rec::varediile_game(b.native, QK_ASSETS_FOLDER);
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(made) << log;
    EXPECT_EQ(log.rfind("varediiled ", 0), 0u) << log;
    EXPECT_NE(log.find(" KB of native code in "), std::string::npos) << log;
    EXPECT_FALSE(rec::function_rows.empty()) << "the analyser starts from the reset vector";
    expect_same_first_frames(b, 30);
}

TEST(RecGame, AMapFromTheToolGivesTheInterpretersMachineFrameByFrame) {
    const fs::path out = program_run::scratch() / "game_map.txt";
    const program_run::result r = program_run::run(
        QK_MAP_TOOL,
        {program_run::boot_roms(), "--frames", "5", "--out", out.string(), "--runtime-entries",
         (program_run::scratch() / "absent.txt").string()},
        true);
    ASSERT_EQ(r.exit_code, 0) << r.output;
    const fs::path assets = assets_with("assets_tool", out);

    rec_test::boot_boards b;
    testing::internal::CaptureStderr();
    const bool made = rec::varediile_game(b.native, assets.string());
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(made) << log;
    EXPECT_NE(log.find("varediiled 6 functions"), std::string::npos) << log;
    expect_same_first_frames(b, 30);
}

TEST(RecGame, AThousandFramesOfNativeCodeStayTheInterpretersMachine) {
    rec_test::boot_boards b;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(rec::varediile_game(b.native, QK_ASSETS_FOLDER));
    testing::internal::GetCapturedStderr();
    expect_same_first_frames(b, 1000);
}

TEST(RecGame, ARollbackOfNativeCodeRunsTheSameFramesAgain) {
    rec_test::boot_boards b;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(rec::varediile_game(b.native, QK_ASSETS_FOLDER));
    testing::internal::GetCapturedStderr();
    kestrel& n = b.native;
    for (int f = 0; f < 40; ++f) n.run_frame();
    // A rollback point: the board's state and the suspended code's stack.
    std::vector<u8> state, stack;
    n.save_state(state);
    rec::save_stack(stack);
    std::vector<std::vector<u8>> first;
    for (int f = 40; f < 75; ++f) {
        n.run_frame();
        first.push_back(rec_test::state_with_plain_flags(n));
    }
    ASSERT_TRUE(n.load_state(state.data(), state.size()));
    ASSERT_TRUE(rec::load_stack(stack.data(), stack.size()));
    std::vector<u8> again;
    n.save_state(again);
    EXPECT_EQ(again, state);
    for (int f = 40; f < 75; ++f) {
        SCOPED_TRACE(f);
        n.run_frame();
        ASSERT_EQ(rec_test::state_with_plain_flags(n), first[static_cast<std::size_t>(f - 40)]);
    }
}

/// The map a player's second start has for the boot program: what the tool
/// records of a run, and the loop the run time noted (entered only by a return).
rec::code_map second_start_map(const std::vector<u8>& image) {
    kestrel board(boot_program::regions(image));
    board.reset();
    rec::run_trace trace;
    {
        rec_tool::run_recorder recorder(board);
        for (int i = 0; i < 5; ++i) board.run_frame();
        trace = recorder.trace();
    }
    rec::code_map map = rec::make_code_map(trace);
    map.entries.insert(boot_program::build().where.loop);
    return map;
}

/// Rollback as netplay does it, with drawing off: every few frames both
/// boards go back 1 to 8 frames (the board's state, and native code's stack
/// with it) and run those frames again with corrected inputs. The
/// interpreter's machine and native code's stay the same throughout, with
/// the shipped map (the run time's blocks) and with a full map.
TEST(RecGame, RollbacksOfOneToEightFramesKeepNativeCodeTheInterpretersMachine) {
    boot_program::extras inputs_count;
    inputs_count.input_sum = true;
    const std::vector<u8> image = boot_program::main_image(0x1000000, inputs_count);
    for (const bool full_map : {false, true}) {
        SCOPED_TRACE(full_map ? "a full map" : "the shipped map");
        rec_test::boot_boards b(image);
        testing::internal::CaptureStderr();
        const bool made = full_map ? rec::varediile(rec::game_image(b.native.maincpu), second_start_map(image), nullptr)
                                   : rec::varediile_game(b.native, QK_ASSETS_FOLDER);
        testing::internal::GetCapturedStderr();
        ASSERT_TRUE(made);
        b.interp.draw_enabled = b.native.draw_enabled = false;

        struct point {
            std::vector<u8> interp, native, stack;
        };
        std::array<point, 8> points;  // before each of the last 8 frames, by frame % 8
        // The inputs of a frame, predicted or (with `corrected`) as they came.
        const auto inputs = [&](u64 frame, bool corrected) {
            const u8 p1 = static_cast<u8>(~((frame / 7) % 5)), p2 = static_cast<u8>(~(frame % 3) ^ (corrected ? 0x10 : 0));
            for (kestrel* k : {&b.interp, &b.native}) k->input_ports = {0xFF, p1, p2, 0x00};
        };
        // Each frame the machine the program sees; after a rollback's last
        // frame the whole state.
        const auto run_and_compare = [&](u64 frame, bool whole) {
            b.interp.run_frame();
            b.native.run_frame();
            const v60_cpu &i = b.interp.cpu, &n = b.native.cpu;
            ASSERT_TRUE(std::equal(std::begin(i.m_reg), std::end(i.m_reg), std::begin(n.m_reg))) << "frame " << frame;
            ASSERT_EQ(flags_of(i), flags_of(n)) << "frame " << frame;
            ASSERT_EQ(*i.m_cycles_ptr, rec::budget) << "frame " << frame;
            ASSERT_TRUE(b.interp.ram_a == b.native.ram_a && b.interp.ram_b == b.native.ram_b) << "frame " << frame;
            if (!whole) return;
            const std::vector<u8> si = rec_test::state_with_plain_flags(b.interp);
            const std::vector<u8> sn = rec_test::state_with_plain_flags(b.native);
            ASSERT_EQ(si.size(), sn.size()) << "frame " << frame;
            const auto differ = std::mismatch(si.begin(), si.end(), sn.begin());
            ASSERT_TRUE(differ.first == si.end()) << "frame " << frame << ": the states differ at byte " << (differ.first - si.begin());
        };
        // Thousands of frames in all, most of them with the run time's blocks.
        const u64 frames = full_map ? 400 : 800;
        u64 rollbacks = 0;
        for (u64 frame = 0; frame < frames; ++frame) {
            point& p = points[frame % 8];
            b.interp.save_state(p.interp);
            b.native.save_state(p.native);
            p.stack.clear();
            rec::save_stack(p.stack);
            inputs(frame, false);
            run_and_compare(frame, false);
            if (testing::Test::HasFatalFailure()) return;
            if (frame % 5 != 4) continue;
            const u64 back = std::min<u64>(1 + rollbacks++ % 8, frame + 1);
            const point& from = points[(frame + 1 - back) % 8];
            ASSERT_TRUE(b.interp.load_state(from.interp.data(), from.interp.size()));
            ASSERT_TRUE(b.native.load_state(from.native.data(), from.native.size()));
            ASSERT_TRUE(rec::load_stack(from.stack.data(), from.stack.size()));
            for (u64 f = frame + 1 - back; f <= frame; ++f) {
                inputs(f, true);
                run_and_compare(f, f == frame);
                if (testing::Test::HasFatalFailure()) return;
            }
        }
        EXPECT_EQ(rollbacks, frames / 5);
        EXPECT_NE(load_le32(&b.native.ram_b[boot_program::input_total - 0x500000]), 0u) << "the inputs counted";
    }
}

TEST(RecGame, NoUsableMapMeansTheInterpreterAndTheRunGoesOn) {
    const fs::path missing = assets_with("assets_missing", {});
    // A folder where the map should be: it opens on some systems, never reads.
    const fs::path unreadable = assets_with("assets_folder_map", {});
    fs::create_directories(unreadable / "qk_map.txt");
    for (const fs::path& assets : {missing, unreadable}) {
        SCOPED_TRACE(assets.string());
        rec_test::boot_boards b;
        testing::internal::CaptureStderr();
        const bool made = rec::varediile_game(b.native, assets.string());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "a missing map prints nothing of its own";
        EXPECT_FALSE(made);
        rec::fall_back(b.native);
        EXPECT_FALSE(b.native.run_hook);
        EXPECT_EQ(rec::bound_cpu(), nullptr);
        expect_same_first_frames(b, 10);
    }
}

TEST(RecGame, TheImageIsExactly32MiBWhateverTheROMsLength) {
    struct row {
        std::size_t length;
        const char* what;
    };
    for (const row& r : {row{0, "empty"}, row{3, "short"}, row{rec::game_image_size, "exact"},
                         row{rec::game_image_size + 5, "long"}}) {
        SCOPED_TRACE(r.what);
        std::vector<u8> rom(r.length);
        for (std::size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<u8>(i * 7 + 1);
        const std::vector<u8> image = rec::game_image(rom);
        ASSERT_EQ(image.size(), rec::game_image_size);
        const std::size_t kept = std::min(r.length, rec::game_image_size);
        EXPECT_TRUE(std::equal(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(kept), rom.begin()));
        EXPECT_TRUE(std::all_of(image.begin() + static_cast<std::ptrdiff_t>(kept), image.end(),
                                [](u8 v) { return v == 0; }));
    }
}

TEST(RecGame, TheMapLivesInTheAssetsFolder) {
    EXPECT_EQ(rec::code_map_path("/opt/qk1/assets"), "/opt/qk1/assets/qk_map.txt");
}

} // namespace
