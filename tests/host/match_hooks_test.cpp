// An online match's sound without the network: the adapter's begin hook on
// the host's record moves the sound board out of a board that runs the
// synthetic boot program with the synthetic sound program; after each frame
// the board's sound-command bytes go to the bytes hook, as the adapter does
// with no session; the board runs and saves and loads states without a sound
// board; match over brings it back. And the same through the real adapter's
// begin and steps with the host's hooks.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "core/board/board_fixture.h"
#include "core/board/boot_program.h"
#include "core/rec/runtime.h"
#include "core/sound/sound_rig.h"
#include "host/controls/read_controls.h"
#include "host/host_program.h"
#include "online/menus/menus_for_host.h"
#include "online/online.h"
#include "net/session.h"
#include "net/test_links.h"
#include "netgame/adapter.h"

namespace {

/// An audio stream bound to no device, with the audio subsystem around it.
struct loose_stream {
    SDL_AudioStream* stream = nullptr;
    loose_stream() {
        setenv("SDL_AUDIO_DRIVER", "dummy", 1);
        EXPECT_TRUE(SDL_InitSubSystem(SDL_INIT_AUDIO)) << SDL_GetError();
        const SDL_AudioSpec format{SDL_AUDIO_S16LE, 2, 48000};
        stream = SDL_CreateAudioStream(&format, &format);
    }
    ~loose_stream() {
        SDL_DestroyAudioStream(stream);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    void discard() {
        std::vector<u8> sink(65536);
        while (SDL_GetAudioStreamData(stream, sink.data(), static_cast<int>(sink.size())) > 0) {}
    }
};

/// The host's record with the boot program's board (or the image given), a
/// sound board playing the synthetic sound program, and the online client
/// with the match sound's hooks.
struct match_host {
    board_test::clean_env env;
    loose_stream audio;
    host_program host;
    Online* online = nullptr;

    explicit match_host(const std::vector<u8>& image = boot_program::main_image()) {
        kestrel::regions r = boot_program::regions(image);
        r.sndcpu = sound_test::m68k_program("sound_program");
        r.sndcpu.resize(0x40000, 0);
        r.pcm1 = sound_test::samples_a_rom();
        r.pcm2 = sound_test::samples_b_rom();
        host.board = std::make_unique<kestrel>(std::move(r));
        host.board->make_sound_board();
        host.board->reset();
        host.code.interpreting = true;
        host.audio = audio.stream;
        host.online = std::make_unique<Online>(*host.board, true);
        host.online_pages = menus_for_host();
        online = host.online.get();
        // The sound's hooks and the run's begin, as the online hooks install them.
        host.sounds.install(online->adapter);
        online->adapter.sound_start = [this] { host.match_begin(); };
    }
};

TEST(HostMatchSound, AMatchPlaysItsSoundOnTheMatchSoundBoardAndGivesItBack) {
    match_host m;
    kestrel& board = *m.host.board;
    for (int f = 0; f < 5; ++f) board.run_frame();
    board.audio_out.clear();

    m.host.online->phase = 4;  // watching: the begin hook starts the thread itself
    m.host.loop.key_paused = true;
    service_menu_request = true;
    control_mem.test_pulse = 9;
    const std::vector<u8> ram_a = board.ram_a;
    m.online->adapter.sound_start();
    match_sound& sound = *m.host.sounds.match;
    EXPECT_EQ(board.sound, nullptr);
    EXPECT_NE(sound.board, nullptr);
    EXPECT_TRUE(sound.running());
    EXPECT_TRUE(m.host.match_set_aside.set_aside);
    EXPECT_EQ(m.host.match_set_aside.ram_a, ram_a);
    EXPECT_FALSE(m.host.loop.key_paused);
    EXPECT_FALSE(service_menu_request);
    EXPECT_EQ(control_mem.test_pulse, 0);
    EXPECT_FALSE(m.host.online->adapter.varediiled);

    // Each frame's bytes to the bytes hook, as the adapter does without a session.
    std::vector<u8> frame_bytes;
    board.sound_command_hook = [&frame_bytes](u8 b) { frame_bytes.push_back(b); };
    u64 sent = 0;
    std::vector<u8> state;
    for (int f = 0; f < 40; ++f) {
        board.run_frame();
        EXPECT_TRUE(board.audio_out.empty());
        if (f == 10) board.save_state(state);
        if (f == 30) {
            ASSERT_TRUE(board.load_state(state.data(), state.size()));
        }
        sent += frame_bytes.size();
        m.online->adapter.sound_out(frame_bytes);
        frame_bytes.clear();
        m.audio.discard();
    }
    EXPECT_GE(sent, 30u);
    EXPECT_EQ(m.online->adapter.sound_played(), 0u);

    ::testing::internal::CaptureStderr();
    m.host.sounds.give_back(*m.host.board);
    const std::string line = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(std::regex_match(line, std::regex("online: the match's sound board played [0-9]+ frames, " +
                                                  std::to_string(sent) +
                                                  " bytes from the game; 0 frames caught up let go\n")))
        << line;
    EXPECT_FALSE(sound.running());
    ASSERT_NE(board.sound, nullptr);
    EXPECT_EQ(sound.board, nullptr);
    board.sound_command_hook = nullptr;
    board.run_frame();
    EXPECT_GE(board.audio_out.size(), 2u * 834);
}

TEST(HostMatchSound, ABeginThroughTheAdapterMovesTheSoundBoardOutAndItsFramesReachTheMatchSoundBoard) {
    boot_program::extras more;
    more.default_options = true;  // a valid option image after the first boot
    match_host m(boot_program::main_image(0x1000000, more));
    m.host.install_online_hooks();
    Online& online = *m.host.online;
    qk1net::Adapter& a = online.adapter;
    online.phase = 4;
    kestrel& board = *m.host.board;
    u64 sent = 0;
    a.sound_out = [&sent, to_host = a.sound_out](std::vector<u8>& bytes) {
        sent += bytes.size();
        to_host(bytes);
    };
    ASSERT_TRUE(a.begin(qk1net::start_blob(board, "", 5)));
    match_sound& sound = *m.host.sounds.match;
    EXPECT_EQ(board.sound, nullptr);
    EXPECT_NE(sound.board, nullptr);
    EXPECT_TRUE(sound.running());
    EXPECT_TRUE(m.host.match_set_aside.set_aside);
    EXPECT_EQ(board.coin_setting(), kestrel::free_play);

    qknet::SimWire wire({}, {}, 1);
    qknet::Session session(wire.end_a(), a, {}, {}, true, {});
    const std::uint16_t inputs[2] = {0, 0};
    for (int f = 0; f < 40; ++f) {
        a.step(inputs, f % 3 == 0, session);
        m.audio.discard();
    }
    EXPECT_GE(sent, 30u);
    ::testing::internal::CaptureStderr();
    m.host.sounds.give_back(*m.host.board);
    const std::string line = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(line.find(", " + std::to_string(sent) + " bytes from the game;"), std::string::npos) << line;
    EXPECT_NE(board.sound, nullptr);
}

TEST(HostMatchSound, TheShutDownAfterAMatchBeganTakesTheOnlineClientDownBeforeTheBoard) {
    boot_program::extras more;
    more.default_options = true;
    match_host m(boot_program::main_image(0x1000000, more));
    m.host.install_online_hooks();
    ASSERT_TRUE(m.host.online->adapter.begin(qk1net::start_blob(*m.host.board, "", 9)));
    ASSERT_TRUE(static_cast<bool>(m.host.board->sound_command_hook)) << "the adapter's hook is in the board";
    // A test run's shut-down: nothing saved.
    m.host.switches.quit_after = 1;
    m.host.saver = std::make_unique<bg_saver>();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(m.host.shut_down(), 0);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(m.host.online, nullptr);
    EXPECT_EQ(m.host.board, nullptr);
    m.audio.stream = nullptr;  // SDL_Quit took it
}

TEST(HostMatchSound, ALaterBeginKeepsTheFirstCopiesAndAPlayedMatchStartsNoThread) {
    match_host m;
    kestrel& board = *m.host.board;
    m.online->phase = 3;  // playing: the online client restarts the sound on its own event
    m.host.online->adapter.sound_start();
    EXPECT_FALSE(m.host.sounds.match->running());
    EXPECT_EQ(board.sound, nullptr);
    const std::vector<u8> first = m.host.match_set_aside.ram_a;
    board.ram_a[0] ^= 0xFF;
    m.host.online->adapter.sound_start();
    EXPECT_EQ(m.host.match_set_aside.ram_a, first);
    EXPECT_NE(m.host.sounds.match->board, nullptr);

    // Online play over: the copies go back into the board.
    m.host.match_set_aside.put_back(board);
    EXPECT_FALSE(m.host.match_set_aside.set_aside);
    EXPECT_EQ(board.ram_a, first);
}

TEST(HostMatchSound, TheNextMatchUndoesASnapshotWatchsInterpreter) {
    match_host m;
    m.host.online->phase = 3;
    m.host.code.interpreting = true;
    m.host.code.fallback_temporary = true;
    m.host.online->adapter.sound_start();
    EXPECT_FALSE(m.host.code.interpreting);
    EXPECT_FALSE(m.host.code.fallback_temporary);
    EXPECT_TRUE(static_cast<bool>(m.host.board->run_hook));
    EXPECT_TRUE(m.host.online->adapter.varediiled);
    rec::detach(m.host.board->cpu);
}

} // namespace
