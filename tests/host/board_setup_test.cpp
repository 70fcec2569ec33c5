// The board as start-up sets it up: the drawing scale from the render scale
// and antialiasing, the picture's shape, edge smoothing, captures and the
// fight settings; the audio stream's gain and volumes; the scale settings.ini
// keeps; and the player's memories set aside for an online match.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include "core/board/board_fixture.h"
#include "core/board/boot_program.h"
#include "core/sound/ksaudio.h"
#include "host/game/board_setup.h"
#include "host/host_program.h"
#include "online/online.h"
#include "host/window/render_scale.h"

namespace {

// The drawing scale is the render scale times a whole factor. The factor is the smallest of the
// antialiasing level, 8 divided by the render scale, and 10576 divided by the picture's width at
// the render scale, with each division rounded down. It never falls below 1 here, so the render
// scale is always kept.
TEST(BoardSetup, TheDrawingScaleSupersamplesWithinItsLimits) {
    // s is the render scale and a the antialiasing level. width is the bitmap's width at
    // board_scale, so 1324 at 2 means 662 at 1x. At a render scale of 2 that leaves room for 10576
    // / 1324 = 7 and the limit of 8 allows 4, so the full 3 applies and the result is 6.
    struct case_ {
        int s, a, width, board_scale;
        int want;
    };
    const case_ cases[] = {
        {3, 3, 496, 1, 6},    // min(3, 8 / 3, 10576 / 1488) = 2
        {5, 3, 496, 1, 5},    // 8 / 5 = 1
        {4, 3, 496, 1, 8},    // lowered to 8 / 4 = 2
        {2, 3, 496, 1, 6},
        {4, 2, 496, 1, 8},
        {2, 0, 496, 1, 2},    // low and off draw at the render scale
        {2, 1, 496, 1, 2},
        {2, 3, 1324, 2, 6},   // the width at 1x is taken from the board's own scale
        {2, 3, 5000, 1, 2},   // 10576 / 10000 = 1: no room for more
        {6, 3, 4 * 1280, 4, 6},
        {0, 3, 496, 0, 3},    // a scale or board scale of 0 counts as 1
    };
    for (const case_& c : cases)
        EXPECT_EQ(drawing_scale(c.s, c.a, c.width, c.board_scale), c.want)
            << c.s << "x, antialiasing " << c.a << ", width " << c.width << " at " << c.board_scale;
}

// Each row expects the smaller of the two scales, and at least 1. Keeping the drawn 8 for a render
// scale of 4 would store the supersampling as if the player had chosen it.
TEST(BoardSetup, TheSavedScaleIsTheOneActuallyDrawn) {
    struct case_ {
        int drawn, s, want;
    };
    const case_ cases[] = {
        {8, 4, 4},  // supersampled 2x: the render scale stays
        {6, 2, 2},  // 3x
        {4, 4, 4},
        {5, 6, 5},  // drawn lower than asked: the lower one is kept
        {1, 3, 1},
        {0, 3, 1},
    };
    for (const case_& c : cases) EXPECT_EQ(saved_render_scale(c.drawn, c.s), c.want) << c.drawn << ", " << c.s;
}

// env is declared before host, so it is constructed first and destroyed last, and the host lives
// entirely inside it.
struct setup_host {
    board_test::clean_env env;
    host_program host;

    // Must run before a test touches host.board. Settings that make_board reads have to be filled
    // in before this call.
    void build() { host.board = make_board(boot_program::regions(), host.settings, host.pass_pic); }
};

TEST(BoardSetup, TheBoardDrawsAsTheSettingsAsk) {
    struct case_ {
        const char* name;
        int scale, antialiasing, shape;
        bool smooth, shadows;
        int drawn, width;
    };
    const case_ cases[] = {
        {"4x with 3x antialiasing draws at 8", 4, 3, 1, true, false, 8, 8 * 496},
        {"2x with 3x draws at 6", 2, 3, 1, true, false, 6, 6 * 496},
        {"low: the render scale, with edge smoothing", 2, 0, 1, true, false, 2, 2 * 496},
        {"fit the window starts at 16:9", 2, 1, 0, false, true, 2, 2 * 662},
        {"21:9", 1, 1, 4, true, true, 1, 2 * (248 + 193)},
    };
    // A new host for each row, so no setting or board carries over from the row before.
    for (const case_& c : cases) {
        SCOPED_TRACE(c.name);
        setup_host h;
        h.host.settings.scale = c.scale;
        h.host.settings.antialiasing = c.antialiasing;
        h.host.settings.picture_shape = c.shape;
        h.host.settings.smooth_motion = c.smooth;
        h.host.settings.arcade_shadows = c.shadows;
        h.build();
        const kestrel& b = *h.host.board;
        EXPECT_EQ(b.video.scale, c.drawn);
        // The bitmap grows with the drawn scale, not the render scale: 4x with 3x antialiasing is
        // drawn at 4 * min(3, 8 / 4) = 8, so it is 3968 wide and 3072 high.
        EXPECT_EQ(b.frame_bitmap.width, c.width);
        EXPECT_EQ(b.frame_bitmap.height, 384 * c.drawn);
        // Edge smoothing goes with antialiasing 0 alone. The 21:9 row has level 1, which draws at
        // the render scale too but without the smoothing.
        EXPECT_EQ(b.video.edge_smoothing, c.antialiasing == 0);
        EXPECT_TRUE(b.capture_drawing);
        EXPECT_EQ(b.whole_frames_only, !c.smooth);
        EXPECT_EQ(b.video.arcade_shadows, c.shadows);
        EXPECT_TRUE(b.sound) << "the sound board is made with the board";
    }
}

TEST(BoardSetup, TheFightSettingsAndTheTilePatchRemoved) {
    setup_host h;
    h.build();
    kestrel& b = *h.host.board;
    const std::array<u32, 56 * 64> picture{};
    ASSERT_TRUE(b.set_tile_patch(picture.data()));
    // Checks that a patch is in place first, so that its absence at the end is the work of
    // set_fight_options.
    ASSERT_TRUE(b.tile_patch.installed);
    h.host.settings.nuvo_unmasked = true;
    h.host.settings.vexel_colour = 2;
    set_fight_options(*h.host.board, h.host.settings);
    EXPECT_TRUE(b.nuvo_unmasked);
    EXPECT_EQ(b.boss_colour, 2);
    EXPECT_FALSE(b.tile_patch.installed);
}

TEST(BoardSetup, TheAudioStreamsGainTheVolumesAndTheHudSwitch) {
    // Set before SDL_Init, which is where SDL chooses its audio driver, so the test needs no sound
    // hardware.
    scoped_env driver("SDL_AUDIO_DRIVER", "dummy");
    ASSERT_TRUE(SDL_Init(SDL_INIT_AUDIO)) << SDL_GetError();
    for (const bool hidden : {false, true}) {
        SCOPED_TRACE(hidden);
        setup_host h;
        h.build();
        h.host.switches.hidden = hidden;
        h.host.settings.volume = 40;
        h.host.settings.music_volume = 25;
        h.host.settings.effects_volume = 75;
        h.host.settings.hud = false;
        h.host.open_audio();
        ASSERT_TRUE(h.host.audio) << SDL_GetError();
        // Volumes are percentages: 40 becomes a gain of 0.4. A hidden run is muted at the stream
        // alone, and the board's own music and effects gains below are the same in both passes.
        EXPECT_FLOAT_EQ(SDL_GetAudioStreamGain(h.host.audio), hidden ? 0.0f : 0.4f) << "a hidden run is muted";
        EXPECT_FLOAT_EQ(h.host.board->sound->gains[0], 0.25f);
        EXPECT_FLOAT_EQ(h.host.board->sound->gains[1], 0.75f);
        EXPECT_TRUE(h.host.board->video.hide_hud);
        EXPECT_FALSE(SDL_AudioDevicePaused(SDL_GetAudioStreamDevice(h.host.audio)));
        // Destroyed while SDL is still running, and the pointer is cleared so the host doesn't go
        // out of scope holding a stream that no longer exists.
        SDL_DestroyAudioStream(h.host.audio);
        h.host.audio = nullptr;
    }
    SDL_Quit();
}

// take copies the memories out of the board and put_back writes them in again. Both depend on
// set_aside, which tells whether copies are held.
TEST(BoardSetup, AMatchSetsThePlayersMemoriesAsideAndTheExitPutsThemBack) {
    setup_host h;
    h.build();
    kestrel& b = *h.host.board;
    b.ram_a[5] = 0x11;
    b.eeprom_copy()[3] = 0x22;
    b.ranking_names[2] = "KAI";
    // Remembered before the match to show later that put_back copies into the same storage instead
    // of replacing it.
    const u8* ram = b.ram_a.data();
    match_memories& m = h.host.match_set_aside;

    m.take(b);
    EXPECT_TRUE(m.set_aside);
    EXPECT_TRUE(b.ranking_names[2].empty()) << "a match names nobody in the player's ranking";
    // The match writes its own memory; a second set-aside keeps the first copies.
    b.ram_a[5] = 0x99;
    b.eeprom_copy()[3] = 0x98;
    b.ranking_names[2] = "MATCH";
    // Copies are already held, so 0x99 and 0x98 must not overwrite them; only the names are
    // cleared again. Otherwise the match's values would come back as the player's.
    m.take(b);
    EXPECT_TRUE(b.ranking_names[2].empty());

    m.put_back(b);
    EXPECT_FALSE(m.set_aside);
    EXPECT_EQ(b.ram_a[5], 0x11);
    EXPECT_EQ(b.eeprom_copy()[3], 0x22);
    EXPECT_EQ(b.ranking_names[2], "KAI");
    EXPECT_EQ(b.ram_a.data(), ram) << "in place: the processor's pages point into RAM A";

    // Nothing set aside: nothing put back.
    b.ram_a[5] = 0x33;
    // The old copy still had 0x11 for this byte, so a put_back that ignored set_aside would undo
    // the 0x33.
    m.put_back(b);
    EXPECT_EQ(b.ram_a[5], 0x33);
}

TEST(BoardSetup, TheOnlineHookSetsAsideAndTheShutDownPutsBack) {
    setup_host h;
    h.build();
    h.host.code.interpreting = true;
    h.host.install_online_hooks();
    kestrel& b = *h.host.board;
    b.ram_a[7] = 0x44;
    // Calling the hook directly stands for the start of a match: it takes the 0x44, and the 0x55
    // written afterwards is what put_back has to undo.
    h.host.online->adapter.sound_start();
    EXPECT_TRUE(h.host.match_set_aside.set_aside);
    EXPECT_FALSE(h.host.online->adapter.varediiled);
    b.ram_a[7] = 0x55;
    h.host.match_set_aside.put_back(b);
    EXPECT_EQ(b.ram_a[7], 0x44);
}

} // namespace
