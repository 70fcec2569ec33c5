// The host around the pause menu: the pad's menu hotkey opens it, no frame
// runs while it is open, the audio device stands still with it, and closing
// it re-arms both players' buttons and keys, writes the changed settings and
// restarts the game on changed terms. The wiring's own cases build it alone.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <filesystem>
#include <vector>

#include "core/board/board_fixture.h"
#include "core/romset/temp_folder.h"
#include "host/files/settings_file.h"
#include "host/freecam/free_cam_control.h"
#include "host/host_program.h"
#include "host/menu/game_menu.h"
#include "host/pages/page_context.h"
#include "host/pages/pause_wiring.h"
#include "host/picture/window_picture.h"
#include "host/render/program_renderer.h"
#include "online/menus/menus_for_host.h"
#include "online/online.h"
#include "online/room2.h"

namespace {

// Tests the pause menu at two levels. The first fixture builds a host_program with a hidden
// window, a software renderer, a dummy audio device and a loaded menu, then makes the host's calls
// by hand: hotkey, frame check, audio hold, close, and audio release. The second builds only the
// wiring over records of its own, which the tests change directly between calls. In both, the
// menu's state is changed first and pause_audio_for_menu then brings the device into line with it.
struct pause_host_test : ::testing::Test {
    host_program host;

    void SetUp() override {
        // The hint must come before SDL_Init, which picks the audio driver.
        SDL_SetHint(SDL_HINT_AUDIO_DRIVER, "dummy");
        ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO)) << SDL_GetError();
        host.board = board_test::make_board();
        host.code.interpreting = true;
        host.online = std::make_unique<Online>(*host.board, false);
        host.online_pages = menus_for_host();
        host.window.sdl.reset(SDL_CreateWindow("pause", 320, 180, SDL_WINDOW_HIDDEN));
        host.renderer.sdl.reset(SDL_CreateRenderer(host.window.sdl.get(), "software"));
        ASSERT_TRUE(host.renderer.sdl) << SDL_GetError();
        const SDL_AudioSpec format{SDL_AUDIO_S16LE, 2, 48000};
        host.audio = SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &format, nullptr, nullptr);
        ASSERT_NE(host.audio, nullptr) << SDL_GetError();
        // SDL opens a device stream paused; without this the later check that the menu pauses it
        // would prove nothing.
        SDL_ResumeAudioStreamDevice(host.audio);
        host.menu = std::make_unique<game_menu>();
        // The source assets: the documents and the condensed faces are enough here.
        ::testing::internal::CaptureStderr();
        ASSERT_TRUE(host.menu->load(host.window.sdl.get(), host.renderer.sdl.get(), QK_ASSETS_FOLDER));
        ::testing::internal::GetCapturedStderr();
    }
    // The menu goes first because it was loaded with this window and renderer, then the renderer
    // before its window, and SDL itself last.
    void TearDown() override {
        host.menu.reset();
        if (host.audio) SDL_DestroyAudioStream(host.audio);
        host.audio = nullptr;
        host.renderer.sdl.reset();
        host.window.sdl.reset();
        SDL_Quit();
    }
};

TEST_F(pause_host_test, ThePadsMenuHotkeyOpensTheMenuAndTheGameStandsStill) {
    EXPECT_FALSE(host.paused());
    act_on_hotkey(host.events_scene(), hotkey_pause_menu);
    ASSERT_TRUE(host.pause.menu_shown());
    EXPECT_EQ(host.menu->stack.size(), 1u);
    EXPECT_TRUE(host.paused());
    EXPECT_FALSE(host.before_frame()) << "no frame runs under the menu";

    host.pause.pause_audio_for_menu();
    EXPECT_TRUE(SDL_AudioDevicePaused(SDL_GetAudioStreamDevice(host.audio)));
    // A repeated call, as on the next pass under the open menu, must keep the note that the menu
    // paused the device; closing depends on it to resume.
    host.pause.pause_audio_for_menu();
    EXPECT_TRUE(host.pause.audio_paused_for_menu);

    // Held buttons from the menu count as held when the game takes over again.
    host.input_states[0].start_was_down = 0;
    // These values are the opposite of what closing must leave, so each check below shows a real
    // write.
    host.input_states[1].coin_frames = 5;
    control_mem.coin_pad = {};
    control_mem.start_key = {1, 1};  // no key is down here
    // close() hides the menu, menu_closed() re-arms the inputs, and the audio call then finds the
    // menu hidden and resumes the device.
    host.menu->close();
    host.pause.menu_closed();
    host.pause.pause_audio_for_menu();
    EXPECT_FALSE(SDL_AudioDevicePaused(SDL_GetAudioStreamDevice(host.audio)));
    for (const player_input_state& s : host.input_states) {
        EXPECT_EQ(s.start_was_down, 1);
        EXPECT_EQ(s.coin_frames, 0);
        EXPECT_EQ(s.start_countdown, -1);
    }
    // The keys' edges too: each takes its key's state (read_controls_test holds keys through it).
    EXPECT_EQ(control_mem.coin_pad, (std::array<u8, 2>{1, 1}));
    // The start keys go from 1 to 0 because no key is down: they take the keyboard's real state,
    // while the coin pads above are set to 1 outright.
    EXPECT_EQ(control_mem.start_key, (std::array<u8, 2>{0, 0}));
    EXPECT_FALSE(host.paused());
}

TEST_F(pause_host_test, AMenuThatCouldNotLoadNeverOpens) {
    // This menu object exists but load() was never called on it; further down there is no menu
    // object at all. Opening must do nothing in both cases.
    host.menu = std::make_unique<game_menu>();
    host.pause.open();
    EXPECT_FALSE(host.pause.menu_shown());
    host.menu.reset();
    host.pause.open();
    act_on_hotkey(host.events_scene(), hotkey_pause_menu);
    EXPECT_FALSE(host.pause.menu_shown());
    EXPECT_FALSE(host.paused());
}

/// The wiring alone: the records its scene reaches, made here without a run.
struct pause_wiring_test : ::testing::Test {
    romset_test::temp_folder folder{"qk_pause_wiring"};
    std::unique_ptr<game_menu> menu = std::make_unique<game_menu>();
    user_settings settings;
    std::string settings_path = folder / "settings.ini";
    bool quit_after_set = false;
    std::unique_ptr<kestrel> board = board_test::make_board();
    SDL_AudioStream* audio = nullptr;
    std::unique_ptr<Online> online = std::make_unique<Online>(*board, false);
    online_menus online_pages;
    std::unique_ptr<free_cam_control> free_cam;
    program_window window;
    program_renderer renderer;
    window_picture picture;
    std::array<player_input_state, 2> input_states{};
    bool running = true, match_running = false, key_paused = false;
    std::vector<bool> restarts;  ///< keep_coins of each restart asked for
    // Declared last because scene() binds the members above by reference. The wiring therefore
    // sees a later online.reset() or a changed setting at once, and this fixture must not be
    // copied or moved.
    pause_menu_wiring wiring{scene()};

    /// The records above, and the restarts noted.
    pause_scene scene() {
        // The values fill the scene's fields by position, so this list has to follow the order of
        // the fields in pause_scene.
        pause_scene x{menu, settings, settings_path, quit_after_set, board, audio, online, online_pages, free_cam,
                      window, renderer, picture, input_states, running, match_running, key_paused};
        // Replaces the real restart with a note of its argument, so a test can check both how many
        // restarts were asked for and whether the coins were kept.
        x.restart_game = [this](bool keep_coins) { restarts.push_back(keep_coins); };
        return x;
    }

    void SetUp() override {
        SDL_SetHint(SDL_HINT_AUDIO_DRIVER, "dummy");
        ASSERT_TRUE(SDL_Init(SDL_INIT_AUDIO)) << SDL_GetError();
        const SDL_AudioSpec format{SDL_AUDIO_S16LE, 2, 48000};
        audio = SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &format, nullptr, nullptr);
        ASSERT_NE(audio, nullptr) << SDL_GetError();
    }
    void TearDown() override {
        if (audio) SDL_DestroyAudioStream(audio);
        audio = nullptr;
        SDL_Quit();
    }
    bool device_paused() const { return SDL_AudioDevicePaused(SDL_GetAudioStreamDevice(audio)); }
};

TEST_F(pause_wiring_test, TheAudioStandsStillWithTheMenuButNotUnderAnOnlineMatchOrWatch) {
    struct row {
        const char* what;
        bool shown;
        int phase;
        bool paused;
    } const rows[] = {
        {"closed", false, 0, false},    {"open, idle", true, 0, true},     {"open, hosting", true, 1, true},
        {"open, joining", true, 2, true}, {"open over a match", true, 3, false}, {"open over a watch", true, 4, false},
    };
    for (const row& r : rows) {
        // Every row starts from a running device and a cleared note, so no result carries over
        // from the row before.
        SDL_ResumeAudioStreamDevice(audio);
        wiring.audio_paused_for_menu = false;
        menu->shown = r.shown;
        online->phase = r.phase;
        wiring.pause_audio_for_menu();
        EXPECT_EQ(device_paused(), r.paused) << r.what;
        EXPECT_EQ(wiring.audio_paused_for_menu, r.paused) << r.what;
        // The closing menu gives the sound back.
        menu->shown = false;
        // Where the menu had paused the device this resumes it; in the rows for a match or a watch
        // there is nothing to undo and the device simply keeps running.
        wiring.pause_audio_for_menu();
        EXPECT_FALSE(device_paused()) << r.what;
    }
    // Without an online client the menu holds the sound too; without a sound output nothing is held.
    online.reset();
    menu->shown = true;
    wiring.pause_audio_for_menu();
    EXPECT_TRUE(device_paused());
    SDL_DestroyAudioStream(audio);
    // Cleared so that TearDown doesn't destroy the stream a second time, and so that the wiring
    // finds no output.
    audio = nullptr;
    wiring.audio_paused_for_menu = false;
    wiring.pause_audio_for_menu();
    EXPECT_FALSE(wiring.audio_paused_for_menu);
}

TEST_F(pause_wiring_test, OnlinePlayIsUnderWayInAMatchAnActivityOrARoom) {
    struct row {
        const char* what;
        bool match;
        int phase;
        bool member;
        bool under_way;
    } const rows[] = {
        {"idle", false, 0, false, false},        {"a match holds the board", true, 0, false, true},
        {"hosting", false, 1, false, true},      {"watching", false, 4, false, true},
        {"a room's member", false, 0, true, true},
    };
    for (const row& r : rows) {
        match_running = r.match;
        online->phase = r.phase;
        // An empty Room2 is enough: having a member counts, not what it holds.
        if (r.member) online->room2->member = std::make_unique<Online::Room2>();
        else online->room2->member.reset();
        EXPECT_EQ(wiring.online_under_way(), r.under_way) << r.what;
    }
    online.reset();
    match_running = false;
    EXPECT_FALSE(wiring.online_under_way()) << "no online client";
    match_running = true;
    EXPECT_TRUE(wiring.online_under_way()) << "no online client, a match";
}

TEST_F(pause_wiring_test, ClosingWritesChangedSettingsUnlessATestRunAndRestartsOnChangedTerms) {
    for (const bool test_run : {false, true}) {
        // The first round writes the file; without the removal each round's existence check could
        // see an older one.
        std::filesystem::remove(settings_path);
        quit_after_set = test_run;
        settings.changed = true;
        wiring.menu_closed();
        // In a test run the file is not written and the change stays pending. In a normal run the
        // file appears and the flag is cleared.
        EXPECT_EQ(std::filesystem::exists(settings_path), !test_run) << test_run;
        EXPECT_EQ(settings.changed, test_run) << "a written change is no longer pending";
    }
    EXPECT_TRUE(restarts.empty()) << "no page opened: no terms held";

    // The Arcade or Cheats page holds the terms; closing on a change restarts once, keeping the coins.
    page_context& c = wiring.page_host();
    EXPECT_EQ(&c, &wiring.page_host()) << "made once";
    // Takes the current terms as the baseline; ring_size is then moved away from it, and
    // menu_closed() compares the two.
    hold_restart_baseline(c.baseline, *board, settings);
    settings.ring_size = 1300;
    ::testing::internal::CaptureStderr();
    wiring.menu_closed();
    EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                  "menu: the game's options or fighters changed: the game restarts\n"),
              std::string::npos);
    // One entry means one restart, and its value true means the coins are kept.
    EXPECT_EQ(restarts, std::vector<bool>{true});
    wiring.menu_closed();
    EXPECT_EQ(restarts.size(), 1u) << "the terms are dropped with the restart";
    // A change undone before closing restarts nothing.
    hold_restart_baseline(c.baseline, *board, settings);
    // The terms are compared by value at closing: 1300 to 1400 and back to 1300 equals the
    // baseline, however many edits lay between.
    settings.ring_size = 1400;
    settings.ring_size = 1300;
    wiring.menu_closed();
    EXPECT_EQ(restarts.size(), 1u);
}

} // namespace
