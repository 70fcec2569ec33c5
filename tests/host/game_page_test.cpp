// The Game page's restarts on the host's record, with the synthetic boot
// program's board: the Arcade coin setting kept across a switch of play
// style, the reset that binds native code afresh, no restart of an online
// match's board, and the interpreter only while watching from a snapshot.
#include <gtest/gtest.h>

#include <array>

#include "core/board/board_fixture.h"
#include "core/board/boot_program.h"
#include "core/rec/runtime.h"
#include "host/host_program.h"
#include "host/online_standin.h"

namespace {

/// The host's record with just a board, on the interpreter unless asked.
struct page_host {
    board_test::clean_env env;
    host_program host;
    explicit page_host(bool interpreting = true) {
        host.board = std::make_unique<kestrel>(boot_program::regions());
        host.interpreting = interpreting;
    }
    ~page_host() { rec::detach(host.board->cpu); }

    /// The board's own EEPROM copy: the magic, and the coin setting 0x1234
    /// when valid (words 8 and 10, high bytes), else no magic at all.
    void eeprom(bool valid) {
        std::array<u16, 64> w{};
        if (valid) w[0] = 0x4F52, w[1] = 0x4241, w[8] = 0x12AB, w[10] = 0x34CD;
        for (int i = 0; i < 64; ++i) {
            host.board->eeprom_copy()[2 * i] = static_cast<u8>(w[i] >> 8);
            host.board->eeprom_copy()[2 * i + 1] = static_cast<u8>(w[i]);
        }
    }
};

TEST(HostGamePage, PlayStyleKeepsAValidNewArcadeCoinSettingOnly) {
    struct row {
        const char* what;
        int arcade_mode;
        bool valid;
        int kept_before;
        int kept_after;
    };
    const row rows[] = {
        {"arcade, new setting", 1, true, -1, 0x1234},
        {"arcade, same setting", 1, true, 0x1234, 0x1234},
        {"arcade, no game options", 1, false, 0x0500, 0x0500},
        {"pc style: switching back keeps it", 0, true, 0x0500, 0x0500},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        page_host p;
        p.eeprom(r.valid);
        p.host.settings.arcade_mode = r.arcade_mode;
        p.host.pc_style = r.arcade_mode == 0;
        p.host.settings.arcade_coins = r.kept_before;
        p.host.game_page_play_style();
        EXPECT_EQ(p.host.settings.arcade_coins, r.kept_after);
        EXPECT_EQ(p.host.settings.arcade_mode, 1 - r.arcade_mode);
        EXPECT_EQ(p.host.pc_style, r.arcade_mode == 1);
        EXPECT_TRUE(p.host.settings.changed);
    }
}

TEST(HostGamePage, AResetBindsNativeCodeAfreshUnlessInterpreting) {
    for (const bool interpreting : {false, true}) {
        SCOPED_TRACE(interpreting);
        page_host p(interpreting);
        p.host.game_page_reset();
        EXPECT_EQ(rec::bound_cpu(), interpreting ? nullptr : &p.host.board->cpu);
        EXPECT_EQ(p.host.board->cpu.m_cycles_ptr == &rec::budget, !interpreting);
    }
}

TEST(HostGamePage, AnOnlineMatchsBoardIsNotRestarted) {
    page_host p;
    Online online(*p.host.board, false);
    online.phase = 3;
    p.host.online = &online;
    p.host.board->ram_b[0x17F0] = 0x5A;
    testing::internal::CaptureStderr();
    p.host.game_page_reset();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "(no restart: an online match's board)\n");
    EXPECT_EQ(p.host.board->ram_b[0x17F0], 0x5A);
    p.host.online = nullptr;
}


TEST(HostGamePage, WatchingFromASnapshotInterpretsForThatMatchOnly) {
    page_host p(false);
    p.host.reset_board();
    testing::internal::CaptureStderr();
    p.host.watch_from_snapshot();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "online: watching from a snapshot: the interpreter for the rest of this match\n");
    EXPECT_TRUE(p.host.interpreting);
    EXPECT_FALSE(p.host.board->run_hook);
    EXPECT_EQ(rec::bound_cpu(), nullptr);

    p.host.end_snapshot_watch();
    EXPECT_FALSE(p.host.interpreting);
    EXPECT_TRUE(p.host.board->run_hook);
    EXPECT_EQ(rec::bound_cpu(), &p.host.board->cpu);

    // A lasting fallback is not undone by a match's end.
    p.host.fall_back();
    p.host.end_snapshot_watch();
    EXPECT_TRUE(p.host.interpreting);
    EXPECT_EQ(rec::bound_cpu(), nullptr);
}

} // namespace
