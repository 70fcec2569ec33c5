// The test run's picture steps on their own record: which window shot a pass
// writes and in which turn, the free camera's shots at their pass, and a
// picture that can't be read counted as lost rather than ending the run.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <filesystem>
#include <memory>

#include "core/board/board_fixture.h"
#include "core/romset/temp_folder.h"
#include "host/files/settings_file.h"
#include "host/frame/frame_pacing.h"
#include "host/frame/online_loop.h"
#include "host/picture/window_picture.h"
#include "host/startup/start_switches.h"
#include "host/testrun/test_run.h"

namespace {

namespace fs = std::filesystem;

/// The steps write under "build/" of the working folder: a folder of the test's own.
struct picture_steps_test : ::testing::Test {
    // Declared first and so destroyed last, after the members below it and after TearDown has left
    // the folder.
    romset_test::temp_folder folder{"qk_picture_steps"};
    // Taken while the fixture is being built, before SetUp changes the working folder; TearDown
    // needs it to go back.
    fs::path was = fs::current_path();
    std::unique_ptr<kestrel> board = board_test::make_board();
    user_settings settings;
    window_picture picture;
    start_switches switches;
    frame_pacing pacing;
    online_loop_state loop;
    test_run run;
    SDL_Surface* surface = nullptr;
    SDL_Renderer* renderer = nullptr;

    // The steps use relative paths, so the working folder has to change before a test takes a
    // picture. The software renderer draws into a surface in memory, so no window is needed.
    void SetUp() override {
        fs::current_path(folder.path());
        surface = SDL_CreateSurface(64, 48, SDL_PIXELFORMAT_XRGB8888);
        ASSERT_NE(surface, nullptr) << SDL_GetError();
        renderer = SDL_CreateSoftwareRenderer(surface);
        ASSERT_NE(renderer, nullptr) << SDL_GetError();
    }
    // gtest calls this even when an ASSERT in SetUp failed, hence the null checks. The renderer
    // goes before the surface it draws on, and the working folder is restored before the temporary
    // one is destroyed.
    void TearDown() override {
        if (renderer) SDL_DestroyRenderer(renderer);
        if (surface) SDL_DestroySurface(surface);
        fs::current_path(was);
    }
    // The renderer is a parameter, not the member, so that a test can pass null and get a picture
    // that can't be read.
    test_picture_scene scene(SDL_Renderer* r) { return {*board, settings, picture, r, switches, pacing, false}; }
    // Runs the window shot step for one pass and returns what it logged; an empty string means
    // that it logged nothing.
    std::string shot(u64 pass, SDL_Renderer* r) {
        ::testing::internal::CaptureStderr();
        run.window_shot(scene(r), pass, loop, nullptr, 0);
        return ::testing::internal::GetCapturedStderr();
    }
};

TEST_F(picture_steps_test, APendingShotGoesFirstAndTheReadyBannerWaitsItsTurn) {
    loop.pending_shot = "story_lobby";
    loop.hud.ready_shot = true;

    EXPECT_EQ(shot(1, renderer), "");
    EXPECT_TRUE(fs::exists("build/story_lobby.png"));
    EXPECT_TRUE(loop.pending_shot.empty()) << "written once";
    EXPECT_TRUE(loop.hud.ready_shot) << "one window shot a pass: the banner waits";
    EXPECT_FALSE(fs::exists("build/host_room2_ready.png"));

    EXPECT_EQ(shot(2, renderer), "(test) the ready check's banner: build/host_room2_ready.png\n");
    EXPECT_TRUE(fs::exists("build/host_room2_ready.png"));
    EXPECT_FALSE(loop.hud.ready_shot);

    // The file of pass 2 is removed first, so that finding none after pass 3 proves the banner was
    // not written again.
    fs::remove("build/host_room2_ready.png");
    EXPECT_EQ(shot(3, renderer), "");
    EXPECT_FALSE(fs::exists("build/host_room2_ready.png")) << "the banner once";
    EXPECT_EQ(run.files.failures(), 0);
}

TEST_F(picture_steps_test, TheWindowShotOfTheLastOrTheChosenPassBesideAnOnlineShot) {
    const struct {
        int quit_after, shot_at;
        u64 pass;
        const char* written;  ///< null: no window shot this pass
    } cases[] = {
        {10, -1, 9, "build/host_window.png"},
        {10, -1, 8, nullptr},
        {10, -1, 10, nullptr},
        {-1, 5, 4, "build/host_window_at.png"},
        {5, 5, 4, "build/host_window_at.png"},
        {-1, -1, 0, nullptr},
    };
    // Passes count from 0 while both switches count from 1: quit_after 10 makes pass 9 the last,
    // and shot_at 5 means pass 4. -1 turns a switch off. Where both name the same pass, as with 5
    // and 5, the chosen pass gives the file its name.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "quit_after " << c.quit_after << " shot_at " << c.shot_at << " pass "
                                        << c.pass);
        // Pictures left by the case before would satisfy the checks, so each case starts without
        // the folder and also shows that the step creates it. The online shot is asked for anew
        // each time because taking it clears the request.
        fs::remove_all("build");
        switches.quit_after = c.quit_after;
        switches.shot_at = c.shot_at;
        loop.pending_shot = "beside";
        shot(c.pass, renderer);
        EXPECT_TRUE(fs::exists("build/beside.png")) << "an online shot doesn't take the pass's turn";
        if (c.written) {
            EXPECT_TRUE(fs::exists(c.written));
        } else {
            EXPECT_FALSE(fs::exists("build/host_window.png"));
            EXPECT_FALSE(fs::exists("build/host_window_at.png"));
        }
    }
}

TEST_F(picture_steps_test, AnUnreadableWindowIsCountedLostAndTheShotIsNotTakenAgain) {
    loop.pending_shot = "unread";
    ::testing::internal::CaptureStderr();
    // With no renderer there are no pixels to read. The request is cleared all the same, so one
    // bad picture adds one failure and is not tried again on each later pass.
    run.window_shot(scene(nullptr), 1, loop, nullptr, 0);
    ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(fs::exists("build/unread.png"));
    EXPECT_EQ(run.files.failures(), 1);
    EXPECT_TRUE(loop.pending_shot.empty());
}

TEST_F(picture_steps_test, TheFreeCameraShotsAtTheirPassAndTheLoopGoesOn) {
    switches.freecam = {{3, "shot", {}}, {3, "yaw", {1, 0, 0}}, {5, "shot", {}}};
    // Pass 3 has two events, a shot and a yaw, so an event must not end the search for others of
    // its pass. The shot's file is named after its pass, and a true result means that the loop
    // goes on.
    for (u64 pass = 0; pass < 7; ++pass) EXPECT_TRUE(run.pass_pictures(scene(renderer), pass, true)) << pass;
    EXPECT_TRUE(fs::exists("build/freecam_3.png"));
    EXPECT_TRUE(fs::exists("build/freecam_5.png"));
    // Counting the folder's entries shows that the yaw and the passes without a shot wrote no
    // picture of their own.
    EXPECT_EQ(std::distance(fs::directory_iterator("build"), fs::directory_iterator{}), 2);
    EXPECT_EQ(run.files.failures(), 0);
}

} // namespace
