// The host around the pause menu: the pad's menu hotkey opens it, no frame
// runs while it is open, the audio device stands still with it, and closing
// it re-arms both players' buttons and keys.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include "core/board/board_fixture.h"
#include "host/host_program.h"
#include "host/menu/game_menu.h"
#include "online/menus/menus_for_host.h"
#include "online/online.h"

namespace {

struct pause_host_test : ::testing::Test {
    host_program host;

    void SetUp() override {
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
        SDL_ResumeAudioStreamDevice(host.audio);
        host.menu = std::make_unique<game_menu>();
        // The source assets: the documents and the condensed faces are enough here.
        ::testing::internal::CaptureStderr();
        ASSERT_TRUE(host.menu->load(host.window.sdl.get(), host.renderer.sdl.get(), QK_ASSETS_FOLDER));
        ::testing::internal::GetCapturedStderr();
    }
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
    host.act_on_hotkey(hotkey_pause_menu);
    ASSERT_TRUE(host.menu_shown());
    EXPECT_EQ(host.menu->stack.size(), 1u);
    EXPECT_TRUE(host.paused());
    EXPECT_FALSE(host.before_frame()) << "no frame runs under the menu";

    host.pause.pause_audio_for_menu();
    EXPECT_TRUE(SDL_AudioDevicePaused(SDL_GetAudioStreamDevice(host.audio)));
    host.pause.pause_audio_for_menu();
    EXPECT_TRUE(host.pause.audio_paused_for_menu);

    // Held buttons from the menu count as held when the game takes over again.
    host.input_states[0].start_was_down = 0;
    host.input_states[1].coin_frames = 5;
    control_mem.coin_pad = {};
    control_mem.start_key = {1, 1};  // no key is down here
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
    EXPECT_EQ(control_mem.start_key, (std::array<u8, 2>{0, 0}));
    EXPECT_FALSE(host.paused());
}

TEST_F(pause_host_test, AMenuThatCouldNotLoadNeverOpens) {
    host.menu = std::make_unique<game_menu>();
    host.open_pause_menu();
    EXPECT_FALSE(host.menu_shown());
    host.menu.reset();
    host.open_pause_menu();
    host.act_on_hotkey(hotkey_pause_menu);
    EXPECT_FALSE(host.menu_shown());
    EXPECT_FALSE(host.paused());
}

} // namespace
