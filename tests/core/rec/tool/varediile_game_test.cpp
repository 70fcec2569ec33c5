// The whole game varediiled through varediile_game, on the synthetic boot
// program: the shipped (empty) code map and a map the tool wrote must give
// the interpreter's machine frame by frame; a missing or unreadable map gives
// false and leaves the board on the interpreter.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/board/program_run.h"
#include "core/rec/native_code.h"
#include "core/rec/varediile_game.h"
#include "core/rec/boot_lockstep.h"

namespace {

namespace fs = std::filesystem;

void expect_same_frames(rec_test::boot_boards& b, int frames) {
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
    expect_same_frames(b, 30);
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
    expect_same_frames(b, 30);
}

TEST(RecGame, AThousandFramesOfNativeCodeStayTheInterpretersMachine) {
    rec_test::boot_boards b;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(rec::varediile_game(b.native, QK_ASSETS_FOLDER));
    testing::internal::GetCapturedStderr();
    expect_same_frames(b, 1000);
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
        expect_same_frames(b, 10);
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
