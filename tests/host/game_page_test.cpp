// The Game page's restarts on the host's record, with the synthetic boot
// program's board: the Arcade coin setting kept across a switch of play
// style, each style's coin setting and the once-only options after a
// restart, the PC style's unseen boot, the reset that binds native code
// afresh, new native code only after a patch changed the image, no restart
// of an online match's board, and the interpreter only while watching from
// a snapshot.
#include <gtest/gtest.h>

#include <array>

#include "core/board/board_fixture.h"
#include "core/board/boot_program.h"
#include "core/rec/runtime.h"
#include "core/v60/v60_asm.h"
#include "host/game/play_style.h"
#include "host/host_program.h"
#include "host/online/online_play.h"
#include "online/menus/menus_for_host.h"
#include "online/online.h"

namespace {

/// The host's record with just a board, on the interpreter unless asked.
struct page_host {
    // Declared ahead of host so that it is constructed before the host's record and destroyed
    // after it.
    board_test::clean_env env;
    host_program host;
    explicit page_host(bool interpreting = true) {
        host.board = std::make_unique<kestrel>(boot_program::regions());
        host.code.interpreting = interpreting;
    }
    // This runs before the members are destroyed, so the board still exists while its CPU is
    // detached from the native runtime. It dereferences host.board, so a test may swap the board
    // but must not leave it null.
    ~page_host() { rec::detach(host.board->cpu); }

    /// The board's own EEPROM copy: the magic, the coin setting (words 8 and
    /// 10, high bytes) and the rounds to win (word 24: the computer's 5, the
    /// players' 2) when valid, else no magic at all; the language Japanese.
    void eeprom(bool valid, int coins = 0x1234) {
        std::array<u16, 64> w{};
        if (valid) {
            w[0] = 0x4F52, w[1] = 0x4241;
            // The setting is split over two words: 0x1234 gives word 8 = 0x12AB and word 10 =
            // 0x34CD. The low bytes are non-zero filler, so code that read the wrong half of
            // either word would return a different setting.
            w[8] = static_cast<u16>((coins & 0xFF00) | 0xAB);
            w[10] = static_cast<u16>(((coins & 0xFF) << 8) | 0xCD);
            w[24] = 0x0502;
        }
        for (int i = 0; i < 64; ++i) {
            // Words go in high byte first, so word 0 becomes the bytes 4F, 52. All 64 words are
            // written even when the copy is not valid, which leaves zeros where the magic would
            // be.
            host.board->eeprom_copy()[2 * i] = static_cast<u8>(w[i] >> 8);
            host.board->eeprom_copy()[2 * i + 1] = static_cast<u8>(w[i]);
        }
    }
};

// The board holds 0x1234 in each valid row. Only a switch away from the Arcade style may copy it
// into settings.arcade_coins; from the PC style the kept 0x0500 must survive although the board's
// value differs.
TEST(HostGamePage, PlayStyleKeepsAValidNewArcadeCoinSettingOnly) {
    struct row {
        const char* what;
        int arcade_mode;
        bool valid;
        // Here -1 means that no Arcade setting has been kept yet.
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
        // The record holds the style twice, as settings.arcade_mode and as game.pc_style. Both are
        // set to agree before the switch, and both must have flipped after it.
        p.host.game.pc_style = r.arcade_mode == 0;
        p.host.settings.arcade_coins = r.kept_before;
        p.host.game.switch_play_style(p.host.game_view());
        EXPECT_EQ(p.host.settings.arcade_coins, r.kept_after);
        EXPECT_EQ(p.host.settings.arcade_mode, 1 - r.arcade_mode);
        EXPECT_EQ(p.host.game.pc_style, r.arcade_mode == 1);
        EXPECT_TRUE(p.host.settings.changed);
    }
}

// Each row puts a coin setting in the image and a kept one in the settings, restarts once, then
// reads both back. The PC style forces free play but first keeps an Arcade setting it finds; the
// Arcade style replaces free play with the kept setting, or with 0 when there is none.
TEST(HostGamePage, ARestartSetsThePlayStylesCoinSettingAndEnglishOnce) {
    using option = kestrel::game_assignment;
    struct row {
        const char* what;
        bool pc_style;
        int coins;  ///< in the image; -1: no game options
        int kept_before;
        int coins_after;
        int kept_after;
    };
    const row rows[] = {
        {"pc: the arcade's setting kept, free play", true, 0x1234, -1, kestrel::free_play, 0x1234},
        {"pc: a newer arcade setting replaces the kept one", true, 0x1234, 0x0500, kestrel::free_play, 0x1234},
        {"pc: free play found keeps the kept one", true, kestrel::free_play, 0x0500, kestrel::free_play, 0x0500},
        {"arcade: the kept setting comes back", false, kestrel::free_play, 0x0500, 0x0500, 0x0500},
        {"arcade: free play without a kept one becomes 0", false, kestrel::free_play, -1, 0, -1},
        {"arcade: another setting stays", false, 0x1234, -1, 0x1234, -1},
        {"no game options", true, -1, 0x0500, -1, 0x0500},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        page_host p;
        // For -1 the copy is written without its magic, so the coin argument is unused and the
        // board must answer -1 for its assignments as well.
        p.eeprom(r.coins >= 0, r.coins);
        p.host.game.pc_style = r.pc_style;
        p.host.settings.arcade_coins = r.kept_before;
        p.host.game.restart(p.host.game_view(), false);
        EXPECT_EQ(p.host.board->coin_setting(), r.coins_after);
        EXPECT_EQ(p.host.settings.arcade_coins, r.kept_after);
        EXPECT_EQ(p.host.board->assignment(option::language), r.coins >= 0 ? 1 : -1);
        // english_set marks the language change as done. Without game options nothing could be
        // changed, so the mark must stay 0.
        EXPECT_EQ(p.host.settings.english_set, r.coins >= 0 ? 1 : 0);
        EXPECT_EQ(p.host.board->assignment(option::rounds_vs), r.coins >= 0 ? 2 : -1) << "a restart leaves it";
    }

    // The player's later choice of language stands.
    page_host p;
    p.eeprom(true);
    // With the mark already set, the restart must leave the image's language at 0. The rows above
    // begin with the mark clear and end with language 1.
    p.host.settings.english_set = 1;
    p.host.game.restart(p.host.game_view(), true);
    EXPECT_EQ(p.host.board->assignment(option::language), 0);
}

// Calls set_style_options directly, twice on the same board and settings. The return value, the
// log line and settings.changed must all report the first call's change and stay quiet for the
// second.
TEST(HostGamePage, TheFirstStartRaisesRoundsBetweenPlayersOnce) {
    using option = kestrel::game_assignment;
    page_host p;
    p.eeprom(true);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(set_style_options(*p.host.board, p.host.settings, p.host.game.pc_style, true));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "settings: Rounds to win (vs player) 2 (the board's own) to 3, once\n");
    EXPECT_EQ(p.host.board->assignment(option::rounds_vs), 3);
    // Both round counts share word 24, so raising the players' 2 to 3 must leave the computer's 5
    // in the other byte alone.
    EXPECT_EQ(p.host.board->assignment(option::rounds_cpu), 5);
    EXPECT_TRUE(p.host.settings.vs_rounds_set && p.host.settings.vs_rounds_3 && p.host.settings.changed);

    // Set back to 2 by the player: later starts leave it.
    p.host.board->set_assignment(option::rounds_vs, 2);
    // Cleared by hand because the first call set it; otherwise the last check could not tell
    // whether the second call changed anything.
    p.host.settings.changed = false;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(set_style_options(*p.host.board, p.host.settings, p.host.game.pc_style, true));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(p.host.board->assignment(option::rounds_vs), 2);
    EXPECT_FALSE(p.host.settings.changed);
}

TEST(HostGamePage, PcStyleBootsUnseenUntilTheGameIsReady) {
    // The boot program writes its marker at its second vertical blank.
    page_host pc;
    pc.host.game.pc_style = true;
    // Eight filler samples, so that an empty buffer afterwards shows it was really cleared and not
    // just never filled.
    pc.host.board->audio_out.assign(8, 1);
    pc.host.game.restart(pc.host.game_view(), true);
    EXPECT_TRUE(pc.host.board->boot_flag());
    // The frame counter shows that the boot did run inside restart, and the upper bound that it
    // stopped soon after the marker instead of going on to the 900 frame limit.
    EXPECT_GT(pc.host.board->frame_counter, 0u);
    EXPECT_LT(pc.host.board->frame_counter, 10u);
    EXPECT_TRUE(pc.host.board->draw_enabled);
    EXPECT_TRUE(pc.host.board->audio_out.empty()) << "the boot is never heard";

    page_host arcade;
    arcade.host.game.restart(arcade.host.game_view(), true);
    EXPECT_EQ(arcade.host.board->frame_counter, 0u) << "the arcade style shows the boot";
    EXPECT_FALSE(arcade.host.board->boot_flag());

    // A game that never reports ready: the unseen run ends after 900 frames.
    std::vector<u8> spin(0x1000000, 0xFF);
    // The image is a single branch to its own address, so the CPU never gets as far as writing the
    // ready marker.
    v60asm::program loop(0xFFFFF0);
    loop.b8(v60asm::op::br8, 0xFFFFF0);
    std::copy(loop.bytes.begin(), loop.bytes.end(), spin.begin() + 0xFFFFF0);
    page_host never;
    // Replaces the board made by the constructor, which has not bound it to the native runtime, so
    // nothing needs detaching first.
    never.host.board = std::make_unique<kestrel>(boot_program::regions(spin));
    never.host.game.pc_style = true;
    never.host.game.restart(never.host.game_view(), true);
    EXPECT_EQ(never.host.board->frame_counter, 900u);
    // Drawing must come back on even when the wait gives up, or the player would be left without a
    // picture.
    EXPECT_TRUE(never.host.board->draw_enabled);
}

TEST(HostGamePage, ARestartMakesNativeCodeAgainOnlyWhenAPatchChangedTheImage) {
    page_host p(false);
    // The reference is used after every restart below, so it relies on a restart resetting this
    // same board object and not making a new one.
    kestrel& b = *p.host.board;
    // The no-time-limit byte with its guard, where the game keeps them.
    constexpr u32 time_byte = 0xFE2190;
    const u8 guarded[] = {0xD2, 0xF2, 0xF5, 0xF0, 0x51, 0xFF};
    // Written before the first native code is made, so that this code belongs to the unpatched
    // image and the first step has nothing to remake.
    std::copy(std::begin(guarded), std::end(guarded), b.maincpu.begin() + time_byte);
    p.host.assets_folder = QK_ASSETS_FOLDER;
    testing::internal::CaptureStderr();
    p.host.code.start(*p.host.board, p.host.settings, p.host.assets_folder, p.host.cmd.interpreter_only);
    p.host.game.reset(p.host.game_view());
    // The starting point for the steps: native code has been made once. Were it missing, the first
    // step's silence would prove nothing.
    ASSERT_NE(testing::internal::GetCapturedStderr().find("varediiled "), std::string::npos);

    struct step {
        const char* what;
        int no_time_limit;
        bool map_there;
        u8 byte_after;
        const char* said;  ///< the start of the log, or "" for nothing
        bool interpreting_after;
    };
    // The steps share one host and their order matters. The second patches the byte to 0xF2; the
    // third puts back 0xD2, which is again a change, but without the map new code can't be made;
    // the fourth has the map again and still interprets, because the fallback lasts.
    const step steps[] = {
        {"no patch changed: the installed code stays", 0, true, 0xD2, "", false},
        {"the time limit off: new code", 1, true, 0xF2, "varediiled ", false},
        {"no map: the fallback", 0, false, 0xD2,
         "Couldn't varediile the game after the cheats' patches: running it on the slower interpreter instead.\n",
         true},
        {"after the fallback the patch alone", 1, true, 0xF2, "", true},
    };
    for (const step& s : steps) {
        SCOPED_TRACE(s.what);
        p.host.settings.no_time_limit = s.no_time_limit;
        p.host.assets_folder = s.map_there ? QK_ASSETS_FOLDER : "/no/such/assets";
        testing::internal::CaptureStderr();
        p.host.game.restart(p.host.game_view(), true);
        const std::string log = testing::internal::GetCapturedStderr();
        // An empty text demands an empty log. Otherwise rfind with position 0 matches only at the
        // very start, so the rest of the line may vary.
        if (*s.said == 0) EXPECT_EQ(log, "");
        else EXPECT_EQ(log.rfind(s.said, 0), 0u) << log;
        EXPECT_EQ(b.maincpu[time_byte], s.byte_after);
        EXPECT_EQ(p.host.code.interpreting, s.interpreting_after);
        // The flag, the board's run hook and the bound CPU must change together: native code has
        // all three in place, the interpreter has no hook and no bound CPU.
        EXPECT_EQ(static_cast<bool>(b.run_hook), !s.interpreting_after);
        EXPECT_EQ(rec::bound_cpu(), s.interpreting_after ? nullptr : &b.cpu);
    }
}

TEST(HostGamePage, NativeCodeMadeAfterAPatchRunsTheInterpretersGame) {
    page_host p(false);
    kestrel& b = *p.host.board;
    const u8 guarded[] = {0xD2, 0xF2, 0xF5, 0xF0, 0x51, 0xFF};
    std::copy(std::begin(guarded), std::end(guarded), b.maincpu.begin() + 0xFE2190);
    // Built from the image while it still has the time limit, and never given a run hook, so it
    // stays on the interpreter. It gets the same patch through its own set_no_time_limit below.
    kestrel reference(boot_program::regions(b.maincpu));
    p.host.assets_folder = QK_ASSETS_FOLDER;
    testing::internal::CaptureStderr();
    p.host.code.start(*p.host.board, p.host.settings, p.host.assets_folder, p.host.cmd.interpreter_only);
    // Turned on only after the first native code was made, so the restart has to patch the image
    // and make the code again.
    p.host.settings.no_time_limit = 1;
    p.host.game.restart(p.host.game_view(), true);
    testing::internal::GetCapturedStderr();
    // After a fallback both boards would be interpreting, and equal memory would say nothing about
    // native code.
    ASSERT_FALSE(p.host.code.interpreting);
    reference.set_no_time_limit(true);
    reference.reset();
    // Both boards start from a reset and run the same 30 frames, after which both RAMs must match
    // byte for byte.
    for (int frame = 0; frame < 30; ++frame) {
        b.run_frame();
        reference.run_frame();
    }
    EXPECT_FALSE(b.cpu.m_stopped);
    EXPECT_EQ(b.ram_a, reference.ram_a);
    EXPECT_EQ(b.ram_b, reference.ram_b);
}

TEST(HostGamePage, AMatchsPatchesAreVarediiledUntilAFallback) {
    page_host p(false);
    p.host.online = std::make_unique<Online>(*p.host.board, false);
    p.host.online_pages = menus_for_host();
    Online& online = *p.host.online;
    // Puts a run hook in place by hand, since this test does not call code.start. The fallback
    // step must then remove it.
    p.host.board->run_hook = [](int cycles) { rec::run(cycles); };
    p.host.game.reset(p.host.game_view());
    struct step {
        const char* what;
        bool map_there;
        const char* said;  ///< the start of the log, or "" for nothing
        bool varediiled_after;
    };
    const step steps[] = {
        {"new code for the match", true, "varediiled ", true},
        {"no map: the fallback", false,
         "Couldn't varediile the game for the match: running it on the slower interpreter instead.\n", false},
        {"interpreting: nothing tried", true, "", false},
    };
    for (const step& s : steps) {
        SCOPED_TRACE(s.what);
        p.host.assets_folder = s.map_there ? QK_ASSETS_FOLDER : "/no/such/assets";
        // Set to the opposite of what is expected, so that only the callback's result can make the
        // check below pass.
        online.adapter.varediiled = !s.varediiled_after;
        testing::internal::CaptureStderr();
        // The callback takes p and online by reference and reads the assets folder when called, so
        // it sees this step's folder. for_match returns whether the match runs on native code, and
        // that answer goes to the adapter.
        online.adapter.code_changed = [&p, &online] {
            online.adapter.varediiled = p.host.code.for_match(*p.host.board, p.host.assets_folder);
        };
        online.adapter.code_changed();
        const std::string log = testing::internal::GetCapturedStderr();
        if (*s.said == 0) EXPECT_EQ(log, "");
        else EXPECT_EQ(log.rfind(s.said, 0), 0u) << log;
        EXPECT_EQ(online.adapter.varediiled, s.varediiled_after);
        EXPECT_EQ(p.host.code.interpreting, !s.varediiled_after);
        EXPECT_EQ(static_cast<bool>(p.host.board->run_hook), s.varediiled_after);
    }
}

TEST(HostGamePage, AResetBindsNativeCodeAfreshUnlessInterpreting) {
    for (const bool interpreting : {false, true}) {
        SCOPED_TRACE(interpreting);
        page_host p(interpreting);
        p.host.game.restart(p.host.game_view(), true);
        EXPECT_EQ(rec::bound_cpu(), interpreting ? nullptr : &p.host.board->cpu);
        // A bound CPU counts its cycles on the runtime's own budget. The pointer must lead there
        // for native code and must not for the interpreter.
        EXPECT_EQ(p.host.board->cpu.m_cycles_ptr == &rec::budget, !interpreting);
    }
}

TEST(HostGamePage, AResetsFirstPicturesFollowTheFramesInEitherStyle) {
    for (const bool pc_style : {false, true}) {
        SCOPED_TRACE(pc_style ? "pc style: after the unseen boot" : "arcade");
        page_host p;
        p.host.game.pc_style = pc_style;
        // A hold that ended in the old game, with its counts and backdrops.
        hold_record& h = p.host.loop.hold;
        // Every field gets a value that differs from the one expected after the reset, so a field
        // the reset forgot would show.
        h.active = false;
        h.steps = 11;
        h.count = h.previous_count = h.last_count = h.saved_count = 40;
        h.backdrop = h.saved_backdrop = 3;
        p.host.game.reset(p.host.game_view());
        EXPECT_EQ(p.host.board->boot_flag(), pc_style) << "the boot ran unseen only in the PC style";
        EXPECT_TRUE(h.active);
        // The same numbers are expected in both styles, although the PC style has already run some
        // frames unseen: those frames must not count towards the hold.
        EXPECT_EQ(h.steps, 1);
        EXPECT_EQ(h.count, 0);
        EXPECT_EQ(h.previous_count, 0);
        EXPECT_EQ(h.last_count, 0);
        EXPECT_EQ(h.saved_count, 0);
        EXPECT_EQ(h.backdrop, -2);
        EXPECT_EQ(h.saved_backdrop, -2);
    }
}

TEST(HostGamePage, AnOnlineMatchsBoardIsNotRestarted) {
    page_host p;
    p.host.online = std::make_unique<Online>(*p.host.board, false);
    p.host.online_pages = menus_for_host();
    p.host.online->phase = 3;
    // A marker in RAM B that has to survive, as the refused restart must not touch the match's
    // memory.
    p.host.board->ram_b[0x17F0] = 0x5A;
    testing::internal::CaptureStderr();
    p.host.game.restart(p.host.game_view(), true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "(no restart: an online match's board)\n");
    EXPECT_EQ(p.host.board->ram_b[0x17F0], 0x5A);
}

TEST(HostGamePage, WatchingFromASnapshotInterpretsForThatMatchOnly) {
    page_host p(false);
    p.host.game.reset(p.host.game_view());
    testing::internal::CaptureStderr();
    p.host.code.watch_from_snapshot(*p.host.board);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "online: watching from a snapshot: the interpreter for the rest of this match\n");
    EXPECT_TRUE(p.host.code.interpreting);
    EXPECT_FALSE(p.host.board->run_hook);
    // The board must be let go by the native runtime too, not just lose its hook.
    EXPECT_EQ(rec::bound_cpu(), nullptr);

    // A second snapshot in the same match changes nothing and says nothing.
    testing::internal::CaptureStderr();
    p.host.code.watch_from_snapshot(*p.host.board);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // Leaving online play: native code again, through the restart.
    p.host.netplay.match_over(p.host.netplay_scene());
    EXPECT_FALSE(p.host.code.interpreting);
    EXPECT_TRUE(p.host.board->run_hook);
    EXPECT_EQ(rec::bound_cpu(), &p.host.board->cpu);

    // A lasting fallback is not undone by a match's end.
    p.host.code.fall_back(*p.host.board);
    // The interpreter is now on because of the fallback, not because of a snapshot. Ending a watch
    // may undo only what the watch itself switched, so this call must change nothing.
    p.host.code.end_snapshot_watch(*p.host.board);
    EXPECT_TRUE(p.host.code.interpreting);
    EXPECT_EQ(rec::bound_cpu(), nullptr);
}

} // namespace
