// The pass's picture steps on their own record, with no run around them:
// whether a new picture is due (by the online phase, smooth motion, the
// frame limit's budget, vsync and a recording), the picture each kind of
// pass makes, and the 1x fall-back on SDL's software renderer.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <memory>
#include <string>

#include "core/board/board_fixture.h"
#include "host/fake_clock.h"
#include "host/files/settings_file.h"
#include "host/frame/frame_pacing.h"
#include "host/frame/hold_record.h"
#include "host/frame/online_loop.h"
#include "host/frame/pass_measures.h"
#include "host/picture/window_picture.h"
#include "host/render/pass_picture.h"
#include "host/render/program_renderer.h"
#include "host/window/program_window.h"
#include "host/stderr_of.h"

namespace {

/// The record and what its steps read, on a software renderer; the window is never opened.
struct pass_picture_steps : ::testing::Test {
    // The fields below are the state that the steps read and change. The tests set them row by
    // row, and a row inherits whatever an earlier row left unless it sets that field again.
    std::unique_ptr<kestrel> board = board_test::make_board();
    user_settings settings;
    window_picture picture;
    program_renderer renderer;
    program_window window;
    hold_record hold;
    frame_pacing pacing;
    pass_measures measures;
    // The budget's top-up is measured on this clock. The test moves it by a chosen 10 ms, so the
    // expected budget can be worked out exactly.
    fake_clock clock;
    online_loop_state online_loop;
    std::string data_folder, assets_folder;
    // The tables use 0 for no online play, and 3 and 4 for online play.
    int online_phase = 0;
    bool stopped = false, held_by_player = false, hidden = false, record_set = false, recording_started = false;
    u64 passes = 1;
    SDL_Surface* surface = nullptr;
    // The record under test. It carries its budget, counts and last shown frame from one call to
    // the next.
    pass_picture pass;

    // The software renderer draws into a small surface in memory, so no window is needed. Both
    // creations are asserted, because a fatal failure here keeps the test body from running
    // without a renderer.
    void SetUp() override {
        surface = SDL_CreateSurface(64, 48, SDL_PIXELFORMAT_XRGB8888);
        ASSERT_NE(surface, nullptr) << SDL_GetError();
        renderer.sdl.reset(SDL_CreateSoftwareRenderer(surface));
        ASSERT_NE(renderer.sdl, nullptr) << SDL_GetError();
    }
    // The order matters: a texture belongs to its renderer, and the software renderer draws into
    // the surface, so each goes before what it depends on. GoogleTest also calls this after a
    // failed SetUp, when the surface may be null.
    void TearDown() override {
        picture.texture.reset();
        renderer.sdl.reset();
        if (surface) SDL_DestroySurface(surface);
    }
    // Called anew for every step, so the values a row has just set are the ones passed on. The
    // initialisers go by position and must keep the order picture_steps_scene expects; several
    // neighbours are bools or ints that could be swapped without a compile error.
    picture_steps_scene scene() {
        return {*board, settings, picture, renderer, window, hold, pacing, measures, clock, online_loop, nullptr,
                data_folder, assets_folder, online_phase, stopped, held_by_player, hidden, record_set,
                recording_started, passes};
    }
};

// The 10 ms add 0.6 of a picture at a limit of 60 and 0.3 at 30, and a picture costs 1. So at 30 a
// budget of 0.5 reaches 0.8 and is refused, while 0.8 reaches 1.1 and is granted. At 60, a frame
// that ran is shown in online play even with only 0.6.
TEST_F(pass_picture_steps, APictureIsDueByThePhaseTheMotionTheBudgetVsyncAndARecording) {
    const struct {
        const char* what;
        int phase;
        bool smooth, frames_ran;
        double limit;      ///< pictures a second
        double budget;     ///< before 10 ms of the limit are added
        double rate;       ///< the display's, 0 unknown
        bool vsync, hidden;
        bool same_frame;   ///< the board's frame is the last one shown
        bool record_set, recording_started;
        u64 passes;
        bool due;
    } cases[] = {
        {"online play: a frame ran", 3, true, true, 60, 0, 0, false, false, false, false, false, 1, true},
        {"online play: no frame ran", 4, true, false, 60, 1, 60, true, false, false, false, false, 1, false},
        {"online play rationed: no budget", 3, true, true, 30, 0.5, 0, false, false, false, false, false, 1, false},
        {"online play rationed: the budget has a picture", 3, true, true, 30, 0.8, 0, false, false, false, false, false,
         1, true},
        {"no smooth motion: a new frame", 0, false, false, 60, 0, 0, false, false, false, false, false, 1, true},
        {"no smooth motion: the frame shown already", 0, false, true, 60, 2, 60, true, false, true, false, false, 1,
         false},
        {"no smooth motion rationed: no budget", 0, false, true, 30, 0.5, 0, false, false, false, false, false, 1,
         false},
        {"smooth motion: a frame ran", 0, true, true, 60, 0, 0, false, false, true, false, false, 1, true},
        {"smooth motion, no frame: vsync paces the pictures", 0, true, false, 60, 0, 60, true, false, false, false,
         false, 1, true},
        {"smooth motion, no frame: a hidden window is not paced", 0, true, false, 60, 0, 60, true, true, false, false,
         false, 1, false},
        {"smooth motion, no frame: a display far faster than the limit", 0, true, false, 60, 0, 144, true, false, false,
         false, false, 1, false},
        {"smooth motion, no frame, no vsync: the budget has a picture", 0, true, false, 60, 0.5, 60, false, false,
         false, false, false, 1, true},
        {"smooth motion rationed: a frame ran, no budget", 0, true, true, 30, 0.5, 0, false, false, false, false, false,
         1, false},
        {"a recording not started: its first pass", 0, true, true, 60, 0, 0, false, false, false, true, false, 1, true},
        {"a recording not started: every 120th pass", 0, true, true, 60, 0, 0, false, false, false, true, false, 121,
         true},
        {"a recording not started: the passes between", 0, true, true, 60, 2, 0, false, false, false, true, false, 2,
         false},
        {"a recording started: every pass", 3, true, false, 60, 0, 0, false, false, true, true, true, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        online_phase = c.phase;
        settings.smooth_motion = c.smooth;
        pacing.frame_limit = c.limit;
        pacing.effective_rate = c.rate;
        pacing.vsync = c.vsync;
        hidden = c.hidden;
        // One past the board's counter is simply a value that differs from it, so the board's
        // frame counts as not shown yet.
        pass.last_shown_frame = c.same_frame ? board->frame_counter : board->frame_counter + 1;
        record_set = c.record_set;
        recording_started = c.recording_started;
        // Passes 1 and 121 are due and pass 2 is not, although its budget is full: until the
        // recording starts, the pass count decides and not the budget.
        passes = c.passes;
        pass.budget = c.budget;
        // The budget's time is noted before the clock moves, so exactly 10 ms lie between it and
        // the call. Swapping these two lines would leave nothing to add.
        pass.budget_ns = clock.t;
        clock.advance_ms(10);
        EXPECT_EQ(pass.picture_due(scene(), c.frames_ran), c.due);
        // This holds for the due rows too: asking only tops the budget up and does not spend it. A
        // start of 2 stays at 2 instead of reaching 2.6.
        EXPECT_DOUBLE_EQ(pass.budget, std::min(c.budget + 0.01 * c.limit, 2.0)) << "topped up, at most 2";
        // The time is brought up to now even when no picture is due, so the next call can't count
        // the same 10 ms twice.
        EXPECT_EQ(pass.budget_ns, clock.t);
    }
}

TEST_F(pass_picture_steps, EachKindOfPassMakesItsPicture) {
    // The texture has to exist first, since the rows check whether a picture is taken into it.
    picture.remake(renderer.sdl.get(), *board, settings);
    ASSERT_TRUE(picture.texture);
    settings.smooth_motion = true;
    const struct {
        const char* what;
        bool stopped, redraw_needed, captures, hold_active, changed;
        char kind;
        bool uploaded;  ///< a picture taken into the texture
    } cases[] = {
        {"standing still, the frame's picture changed", true, false, true, false, true, 'F', true},
        {"standing still, nothing changed", true, false, true, false, false, 'S', false},
        {"standing still, the board asks for its picture again", true, true, true, false, false, 'F', true},
        {"drawn straight into the bitmap, changed", false, false, false, false, true, 'F', true},
        {"drawn straight into the bitmap, nothing changed", false, false, false, false, false, 'S', false},
        {"under the hold: the frame's own picture, still as far as the pass goes", false, false, true, true, true, 'S',
         true},
        {"a new picture drawn between the frames on the CPU", false, false, true, false, false, 'N', true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        stopped = c.stopped;
        board->enable_captures(c.captures);
        // Each row gets a fresh frame. The redraw and changed flags are set after it, so that
        // running the frame can't alter what the row asks for.
        board->run_frame();
        board->redraw_needed = c.redraw_needed;
        hold.active = c.hold_active;
        picture.changed = c.changed;
        // Cleared for each row, or the first row's finished redraw would carry over and the third
        // row, also standing still, would not draw.
        pass.paused_done = false;
        // A value no real frame count reaches, so a match with the board's counter further down
        // proves that the step wrote it.
        pass.last_shown_frame = ~0ull;
        // A quarter of a frame past the frames done. With the board's counter at 7, the picture's
        // moment is 6.25, which is 7 less 0.75.
        pacing.schedule = static_cast<double>(pacing.frames_done) + 0.25;
        const int pictures = pass.fps_pictures;
        pass.make_pass_picture(scene(), true);
        EXPECT_EQ(pass.kind, c.kind);
        // The count is compared with its value before the call because it runs on across rows. It
        // is checked apart from the kind: under the hold a picture is taken although the pass
        // reports 'S'.
        EXPECT_EQ(pass.fps_pictures - pictures, c.uploaded ? 1 : 0);
        EXPECT_FALSE(picture.changed) << "taken, or nothing to take";
        EXPECT_EQ(pass.paused_done, c.stopped) << "a stretch standing still redraws once";
        if (c.kind == 'N') {
            EXPECT_EQ(pass.last_shown_frame, board->frame_counter);
            EXPECT_EQ(pass.budget, 1.0) << "the picture spent one of the budget's two";
            EXPECT_EQ(measures.moment, static_cast<double>(board->frame_counter) - 0.75)
                << "a quarter of the way from the frame before";
        }
    }
}

TEST_F(pass_picture_steps, TheOneXFallBackCutsTheScaleAndAntialiasingForTheRun) {
    const std::string fell_back = "the 3D on the CPU: drawn at 1x without antialiasing for this run (the settings kept)\n";
    const struct {
        const char* what;
        bool request;
        int scale, antialiasing;
        bool notice_pending, held;
        bool falls_back;
    } cases[] = {
        {"not asked for", false, 2, 1, false, false, false},
        {"2x", true, 2, 1, false, false, true},
        {"1x with Low antialiasing", true, 1, 0, false, false, true},
        {"1x without antialiasing: nothing to cut, the request waits", true, 1, 1, false, false, false},
        {"a CPU notice pending: it is told cut", true, 3, 2, true, false, true},
        {"the player holds the machine: the frame drawn again", true, 2, 1, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fall-back lasts for the run, so a fresh record is needed or one row's cut would still
        // stand in the next.
        pass = pass_picture{};
        pass.one_x_request = c.request;
        settings.scale = c.scale;
        // In this table 0 is Low antialiasing and 1 is none, so at 1x the row with 0 still has
        // something to cut and the row with 1 has not.
        settings.antialiasing = c.antialiasing;
        renderer.choice.notice.pending = c.notice_pending;
        held_by_player = c.held;
        // The board starts at 2x with smoothing on whatever the row's settings say, so a cut, or
        // its absence, shows in the board itself.
        board->set_scale(2);
        board->video.edge_smoothing = true;
        hold.active = true;
        // The frame bitmap not holding the picture: only a redraw takes that note away.
        board->redraw_needed = true;

        const std::string log = stderr_of([&] { pass.one_x_fallback_step(scene()); });
        EXPECT_EQ(log, c.falls_back ? fell_back : "");
        EXPECT_EQ(pass.one_x, c.falls_back);
        // A request is used up only by a fall-back. With nothing to cut it stays set for a later
        // pass.
        EXPECT_EQ(pass.one_x_request, c.request && !c.falls_back);
        EXPECT_EQ(pass.cut, c.falls_back && c.notice_pending);
        EXPECT_EQ(board->video.scale, c.falls_back ? 1 : 2);
        EXPECT_EQ(board->video.edge_smoothing, !c.falls_back);
        EXPECT_EQ(hold.active, !c.falls_back) << "the hold ends";
        EXPECT_EQ(board->redraw_needed, !(c.falls_back && c.held))
            << "at 1x the frame is drawn again only while the player holds the machine";
        EXPECT_EQ(settings.scale, c.scale) << "the settings kept";
        EXPECT_EQ(settings.antialiasing, c.antialiasing);
        if (c.falls_back) {
            // Nothing in this test makes a texture beforehand, so the first row that falls back
            // shows that the step makes it.
            ASSERT_TRUE(picture.texture);
            float tw = 0, th = 0;
            SDL_GetTextureSize(picture.texture.get(), &tw, &th);
            EXPECT_EQ(static_cast<int>(tw), board->frame_bitmap.width) << "the picture made anew at 1x";
            EXPECT_EQ(static_cast<int>(th), board->frame_bitmap.height);
            // The wanted scale stays 1 even where the settings still say 3, so the kept settings
            // don't bring the larger scale back during the run.
            EXPECT_EQ(pass.wanted_drawing_scale(*board, settings), 1);
        }
    }
}

} // namespace
