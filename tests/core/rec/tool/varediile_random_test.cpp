// Random structured programs as the board's main program, varediiled whole
// through varediile_game: with the shipped code map, which names nothing so
// the analyser starts from the reset vector alone, and with a map the tool
// made from an interpreted run of the same program. Every frame the native
// board's state must be the interpreter's, byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/board/program_run.h"
#include "core/common/byte_order.h"
#include "core/rec/boot_lockstep.h"
#include "core/rec/random_program.h"
#include "core/rec/varediile_game.h"

namespace {

namespace fs = std::filesystem;

constexpr int frames = 40;

/// The program's ROM folder and an assets folder holding the map the tool
/// made from it.
fs::path tool_assets(const rec_test::random_program& p) {
    const std::string name = "random_" + std::to_string(p.seed);
    const fs::path roms = program_run::scratch() / (name + "_roms");
    const std::vector<u8> image = p.image();
    boot_program::write_folder(roms, std::vector<u8>(image.begin(), image.begin() + 0x1000000));
    const fs::path assets = program_run::scratch() / (name + "_assets");
    fs::create_directories(assets);
    const program_run::result r = program_run::run(
        QK_MAP_TOOL,
        {roms.string(), "--frames", "10", "--out", (assets / "qk_map.txt").string(), "--runtime-entries",
         (program_run::scratch() / "absent.txt").string()},
        true);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    return assets;
}

/// Runs both boards frame by frame; the interrupts and traps the program
/// counts show that it did more than spin.
void expect_same_frames(rec_test::boot_boards& b, const rec_test::program_layout& at) {
    for (int frame = 0; frame < frames; ++frame) {
        SCOPED_TRACE(frame);
        b.interp.run_frame();
        b.native.run_frame();
        ASSERT_FALSE(b.interp.cpu.m_stopped);
        ASSERT_FALSE(b.native.cpu.m_stopped);
        ASSERT_EQ(rec_test::state_with_plain_flags(b.interp), rec_test::state_with_plain_flags(b.native));
    }
    EXPECT_GT(load_le32(&b.native.ram_a[at.irq_count() - 0x400000]), static_cast<u32>(frames))
        << "the timer's interrupts were taken, not only the vertical blanks";
}

TEST(RecGame, RandomProgramsVarediiledWholeKeepTheInterpretersBoard) {
    const rec_test::program_layout at = rec_test::board_layout();
    for (const u32 seed : {11u, 12u, 13u, 14u}) {
        SCOPED_TRACE(seed);
        const rec_test::random_program p = rec_test::make_random_program(seed, at);
        const fs::path made_by_tool = tool_assets(p);
        for (const fs::path& assets : {fs::path(QK_ASSETS_FOLDER), made_by_tool}) {
            SCOPED_TRACE(assets.string());
            rec_test::boot_boards b(p.image());
            testing::internal::CaptureStderr();
            const bool made = rec::varediile_game(b.native, assets.string());
            const std::string log = testing::internal::GetCapturedStderr();
            ASSERT_TRUE(made) << log;
            expect_same_frames(b, at);
        }
    }
}

} // namespace
