// The frame loop's events: the route each event takes (on the route's pieces
// alone where no window is needed, else on a real window), every keyboard
// hotkey once per press, the screenshot and its name, the renderer's resets,
// and a window the player resizes; the display rows beside them.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "core/romset/temp_folder.h"
#include "core/media/png_check.h"
#include "host/frame/events.h"
#include "host/freecam/free_cam_control.h"
#include "host/files/screenshots.h"
#include "host/links/program_links.h"
#include "host/window/display_rows.h"
#include "scoped_env.h"
#include "window_host.h"

namespace {

namespace fs = std::filesystem;

// Sends single events through handle_event, or the queued ones through handle_events, and checks
// the settings, window and board state they leave behind. Tests that need no window build their
// scene from bare_events; the others use window_host, which holds a whole host program, and
// stderr_of collects the log lines a step writes. The last group calls the display rows' functions
// directly, without events. An event made here is zeroed apart from its type, so a test sets only
// the fields that matter to it.
SDL_Event event_of(SDL_EventType type) {
    SDL_Event e{};
    e.type = type;
    return e;
}

/// The route's pieces without a run: no window on screen, menu, free camera or online client.
struct bare_events {
    user_settings settings;
    program_window window;
    program_links links;
    controls_state controls;
    pad_pair pads{};
    bool running = true;
    bool key_paused = false;
    bool menu_shown_at_pass_start = false;

    // The scene refers to this object's members and does not copy them, which is how a test sees
    // running or pending change after the call. The object must outlive every scene made from it.
    event_scene scene() {
        return {settings,
                window,
                links,
                {controls, pads, {&settings.p1, &settings.p2}, settings.pad_mapping, settings.changed, nullptr},
                nullptr,
                nullptr,
                nullptr,
                running,
                key_paused,
                menu_shown_at_pass_start,
                [] { return false; },
                {},
                {},
                {},
                {},
                {}};
    }
};

TEST(Events, QuitAndDroppedLinks) {
    bare_events h;
    handle_event(h.scene(), event_of(SDL_EVENT_QUIT));
    EXPECT_FALSE(h.running);

    // Longer than 64 characters on purpose: the pending link keeps the first 64 and drops the
    // rest.
    char link[] = "qk1varedi://join/ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOP";
    char file[] = "/home/player/qk.zip";
    SDL_Event drop = event_of(SDL_EVENT_DROP_FILE);
    drop.drop.data = file;
    handle_event(h.scene(), drop);
    EXPECT_TRUE(h.links.pending.empty()) << "a dropped file is no link";
    // A link arrives by the same event type as a file, so only the text tells the two apart.
    drop.drop.data = link;
    handle_event(h.scene(), drop);
    EXPECT_EQ(h.links.pending, std::string(link).substr(0, 64));
}

TEST(Events, EachHotkeyActsOncePerPressNeverOnARepeat) {
    window_host w([](user_settings& s) { s.scale = 2; });
    host_program& h = w.host;
    h.code.interpreting = true;
    h.install_online_hooks();
    stderr_of([&] {
        // F5: 1..6, wrapping; a repeat does nothing.
        std::vector<int> scales;
        for (int i = 0; i < 6; ++i) {
            w.key(SDL_SCANCODE_F5);
            w.key(SDL_SCANCODE_F5, SDL_KMOD_NONE, true);
            scales.push_back(h.settings.scale);
        }
        // Starting from 2, six presses come back to 2. If the repeats counted too, each round
        // would step twice and the list would begin with 4.
        EXPECT_EQ(scales, (std::vector<int>{3, 4, 5, 6, 1, 2}));
        // F6: the next shape, through the same operation as the pad's.
        w.key(SDL_SCANCODE_F6);
        EXPECT_EQ(h.window.state.shape, 1);
        EXPECT_EQ(w.title(), "Ringfall  2x  4:3");
    });

    // P and F3 offline; refused during an online match and while watching.
    for (const int phase : {0, 3, 4, 1}) {
        SCOPED_TRACE(phase);
        // The pause and the restart are refused in phases 3 and 4 and allowed in 0 and 1, so being
        // online is not by itself a reason to refuse.
        h.online->phase = phase;
        h.loop.key_paused = false;
        w.key(SDL_SCANCODE_P);
        EXPECT_EQ(h.loop.key_paused, phase != 3 && phase != 4);
        w.key(SDL_SCANCODE_P, SDL_KMOD_NONE, true);
        EXPECT_EQ(h.loop.key_paused, phase != 3 && phase != 4) << "a repeat is no press";
        // A marker in the boot word shows whether F3 reached the board: a restart wipes it, a
        // refused key leaves 0x55 standing.
        h.board->ram_b[0x17F0] = 0x55;
        stderr_of([&] { w.key(SDL_SCANCODE_F3); });
        // This holds in every phase, for two reasons: in 0 and 1 the restart releases the pause P
        // just set, in 3 and 4 P never set it.
        EXPECT_EQ(h.loop.key_paused, false) << "a restart releases the pause" ;
        if (phase == 3 || phase == 4) EXPECT_EQ(h.board->ram_b[0x17F0], 0x55) << "no restart";
        else EXPECT_NE(h.board->ram_b[0x17F0], 0x55) << "the reset clears the boot marker";
    }
    h.online->phase = 0;

    // F9: the statistics in the title; off again brings the plain title back.
    SDL_SetWindowTitle(h.window.sdl.get(), "Ringfall  statistics");
    h.settings.changed = false;
    w.key(SDL_SCANCODE_F9);
    EXPECT_TRUE(h.settings.frame_timings);
    EXPECT_TRUE(h.settings.changed);
    w.key(SDL_SCANCODE_F9);
    EXPECT_FALSE(h.settings.frame_timings);
    EXPECT_EQ(w.title(), "Ringfall  2x  4:3");

    // The fullscreen keys: F11, Alt+Enter, F alone unless a player bound it.
    const struct {
        const char* name;
        SDL_Scancode key;
        SDL_Keymod mod;
        bool toggles;
    } keys[] = {
        {"F11", SDL_SCANCODE_F11, SDL_KMOD_NONE, true},
        {"Alt+Enter", SDL_SCANCODE_RETURN, SDL_KMOD_LALT, true},
        {"Enter alone", SDL_SCANCODE_RETURN, SDL_KMOD_NONE, false},
        {"F", SDL_SCANCODE_F, SDL_KMOD_NONE, true},
        {"Ctrl+F", SDL_SCANCODE_F, SDL_KMOD_LCTRL, false},
        {"Alt+F", SDL_SCANCODE_F, SDL_KMOD_RALT, false},
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(k.name);
        // Compared with the state before the key, so a row checks the change itself. Each row
        // leaves the window out of fullscreen, and the next one starts from there.
        const bool before = h.geometry().is_fullscreen();
        stderr_of([&] { w.key(k.key, k.mod); });
        EXPECT_EQ(h.geometry().is_fullscreen() != before, k.toggles);
        if (h.geometry().is_fullscreen()) stderr_of([&] { h.geometry().set_fullscreen(false); });
    }
    // A binding in any slot of either player takes F away from fullscreen; here it is player 2's
    // second key. The other fullscreen keys are not affected.
    h.settings.p2.key2[3] = SDL_SCANCODE_F;
    w.key(SDL_SCANCODE_F);
    EXPECT_FALSE(h.geometry().is_fullscreen()) << "player 2's second key for right is F";
    stderr_of([&] { w.key(SDL_SCANCODE_F11); });
    EXPECT_TRUE(h.geometry().is_fullscreen()) << "F11 still works";
}

TEST(Events, TheFreeCameraTakesF4RTheWheelAndTheMouse) {
    window_host w;
    host_program& h = w.host;
    h.code.interpreting = true;
    h.install_online_hooks();
    h.start_free_cam();
    free_cam_control& fc = *h.free_cam;
    const std::string log = stderr_of([&] {
        w.key(SDL_SCANCODE_F4);
        EXPECT_TRUE(fc.on());
        // The control's own state and the board's flag are separate and have to change together,
        // here and when the camera goes off.
        EXPECT_TRUE(h.board->free_cam.on);
        w.key(SDL_SCANCODE_F4, SDL_KMOD_NONE, true);
        EXPECT_TRUE(fc.on()) << "a repeat is no press";
        // The wheel while on: 1.25 a step.
        SDL_Event wheel = event_of(SDL_EVENT_MOUSE_WHEEL);
        wheel.wheel.y = 2;
        handle_event(h.events_scene(), wheel);
        // Two wheel steps multiply the starting speed twice: 3.5 * 1.25 * 1.25 = 5.46875.
        EXPECT_DOUBLE_EQ(fc.speed(), 3.5 * 1.25 * 1.25);
        // Mouse motion counts in relative mode: the next poll turns the eye.
        fc.poll(free_cam_input{});
        // Not every video driver grants relative mode, so the motion part runs only where the
        // window really has it.
        if (SDL_GetWindowRelativeMouseMode(h.window.sdl.get())) {
            SDL_Event motion = event_of(SDL_EVENT_MOUSE_MOTION);
            motion.motion.xrel = 50;
            handle_event(h.events_scene(), motion);
            fc.poll(free_cam_input{});
            // 50 counts to the right turn the eye by about 0.105; the motion is stored by the
            // event and applied by the poll after it.
            EXPECT_NEAR(h.board->free_cam.pose.yaw, 50 * 0.0020943951023931952, 1e-9);
        }
        // R: the game's eye at once when it is known.
        h.board->free_cam.game_eye = {1, 2, 3, 0, 0};
        h.board->free_cam.game_eye_known = true;
        w.key(SDL_SCANCODE_R);
        EXPECT_EQ(h.board->free_cam.pose.x, 1);
        w.key(SDL_SCANCODE_F4);
        EXPECT_FALSE(fc.on());
        EXPECT_FALSE(h.board->free_cam.on);
        // An online match: F4 is refused; a camera on when the match begins goes off.
        h.online->phase = 3;
        fc.poll(free_cam_input{});
        w.key(SDL_SCANCODE_F4);
        EXPECT_FALSE(fc.on());
        h.online->phase = 0;
        fc.poll(free_cam_input{});
        w.key(SDL_SCANCODE_F4);
        EXPECT_TRUE(fc.on());
        h.online->phase = 3;
        // The match's start sends no event, so it is the poll that switches the camera off, not
        // the key handling.
        fc.poll(free_cam_input{});
        EXPECT_FALSE(fc.on());
    });
    // The four lines must follow each other directly: the repeat, the wheel, R and the refused F4
    // log nothing in between. The last "off" comes from the poll.
    EXPECT_EQ(log.find("free camera: on\nfree camera: off\nfree camera: on\nfree camera: off\n") != std::string::npos,
              true)
        << log;
}

TEST(Events, ScreenshotsAreNumberedAndAtTheSavedSize) {
    romset_test::temp_folder data("qk_shots");
    window_host w([](user_settings& s) {
        s.scale = 2;
        s.antialiasing = 2;
        s.picture_shape = 1;
    });
    host_program& h = w.host;
    h.data_folder = data.path().string();
    h.board->run_frame();
    // The drawing scale is the render scale times the antialiasing, 2 * 2 = 4. A shot saved at
    // that scale would be 1984 x 1536, twice the size expected below each way.
    ASSERT_EQ(h.board->video.scale, 4);
    fs::create_directories(data.path() / "Screenshots");
    // A file already at number 2 makes a gap: the first shot takes 1, and the second has to step
    // over 2 to reach 3.
    romset_test::write_file(data.path() / "Screenshots" / "qk_0002.png", {1});
    for (int i = 0; i < 2; ++i) w.key(SDL_SCANCODE_F12);
    EXPECT_TRUE(fs::exists(data.path() / "Screenshots" / "qk_0001.png"));
    const png_check::picture shot = png_check::read((data.path() / "Screenshots" / "qk_0003.png").string());
    ASSERT_TRUE(shot.ok) << shot.error << ": the second takes the first free name";
    EXPECT_EQ(shot.width, 992) << "the render scale's size, not the drawing scale's";
    EXPECT_EQ(shot.height, 768);
}

TEST(Events, TheScreenshotNameSkipsWhatExists) {
    // Static, so that the lambda below can reach it without a capture.
    static std::map<std::string, screenshot_status> disk;
    const auto status = [](const std::string& path) {
        const auto it = disk.find(path);
        return it == disk.end() ? screenshot_status::absent : it->second;
    };
    disk = {{"S/qk_0001.png", screenshot_status::present}, {"S/qk_0002.png", screenshot_status::present},
            {"S/qk_0004.png", screenshot_status::unknown}};
    int counter = 0;
    EXPECT_EQ(next_screenshot_name("S", counter, status), "S/qk_0003.png");
    disk["S/qk_0003.png"] = screenshot_status::present;
    // The counter goes on from 3 and tries 4, whose status is unknown. That ends the search just
    // as an absent file does, so an unreadable folder can't make it run through all the names.
    EXPECT_EQ(next_screenshot_name("S", counter, status), "S/qk_0004.png") << "a status that can't be read is taken";
    EXPECT_EQ(next_screenshot_name("S", counter, status), "S/qk_0005.png") << "the counter only grows";
    // Every name taken: the 9999th is overwritten.
    disk.clear();
    for (int i = 1; i <= 9999; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "S/qk_%04d.png", i);
        disk[name] = screenshot_status::present;
    }
    // The search starts over and finds all 9999 names present; it must stop at the last one and
    // not go on to a five-digit number.
    counter = 0;
    EXPECT_EQ(next_screenshot_name("S", counter, status), "S/qk_9999.png");
}

TEST(Events, RendererResetsRemakeAndUploadThePicture) {
    window_host w;
    host_program& h = w.host;
    // Only the address is kept, for comparing: a targets reset must leave the same texture in
    // place, a device reset must replace it.
    const SDL_Texture* texture = h.picture.texture.get();
    h.picture.composed = true;
    handle_event(h.events_scene(), event_of(SDL_EVENT_RENDER_TARGETS_RESET));
    EXPECT_EQ(h.picture.texture.get(), texture);
    EXPECT_FALSE(h.picture.composed) << "uploaded: the picture texture holds the picture";
    // Set again by hand, since the first reset has cleared it and the second must be seen to do
    // its own upload.
    h.picture.composed = true;
    handle_event(h.events_scene(), event_of(SDL_EVENT_RENDER_DEVICE_RESET));
    EXPECT_NE(h.picture.texture.get(), texture) << "a device reset makes the texture anew";
    EXPECT_TRUE(h.picture.texture);
    EXPECT_FALSE(h.picture.composed);
}

TEST(Events, AWindowThePlayerResizesBecomesFree) {
    window_host w([](user_settings& s) {
        s.picture_shape = 1;
        s.window_scale = 1;
    });
    host_program& h = w.host;
    stderr_of([&] { h.geometry().fit_window_size(); });
    SDL_PumpEvents();
    // The events of the program's own fitting are used up first, and the scale must still be 1
    // after them. Left in the queue, they would mix with those of the resize below.
    handle_events(h.events_scene());
    ASSERT_EQ(h.settings.window_scale, 1);
    h.settings.changed = false;
    SDL_SetWindowSize(h.window.sdl.get(), 900, 700);
    // Waits for the window system to apply the new size, so that the resize is there when the
    // events are read.
    SDL_SyncWindow(h.window.sdl.get());
    const std::string log = stderr_of([&] {
        handle_events(h.events_scene());
        // The step before a pass's events runs between two rounds of them, so the size check at
        // the end also covers what the start of the next pass does to the window.
        before_events(h.events_scene());
        handle_events(h.events_scene());
    });
    EXPECT_NE(log.find("window size: resized to 900 x 700 pixels: Free\n"), std::string::npos) << log;
    // A window scale of 0 is the Free setting named in the log line.
    EXPECT_EQ(h.settings.window_scale, 0);
    EXPECT_TRUE(h.settings.changed);
    int ww = 0, wh = 0;
    SDL_GetWindowSize(h.window.sdl.get(), &ww, &wh);
    EXPECT_EQ(std::make_pair(ww, wh), std::make_pair(900, 700)) << "not snapped back";
}

TEST(DisplayRows, VSyncFlipsEvenWhenTheRendererRefuses) {
    // A software renderer on a surface has no window to wait for: it refuses vsync on.
    sdl_ptr<SDL_Surface> surface(SDL_CreateSurface(64, 64, SDL_PIXELFORMAT_XRGB8888));
    user_settings s;
    // Declared after the surface, so it is destroyed first: a software renderer draws into that
    // surface, which must outlive it.
    sdl_ptr<SDL_Renderer> renderer(SDL_CreateSoftwareRenderer(surface.get()));
    ASSERT_TRUE(renderer);
    ASSERT_TRUE(s.vsync);
    EXPECT_EQ(stderr_of([&] { toggle_vsync(s, renderer.get()); }), "Display > V-Sync: off\n");
    EXPECT_FALSE(s.vsync);
    // Cleared so that the flag checked at the end can only come from the refused switch: the
    // player's choice is kept and marked for saving even when the renderer doesn't take it.
    s.changed = false;
    const std::string refused = stderr_of([&] { toggle_vsync(s, renderer.get()); });
    EXPECT_TRUE(refused.starts_with("Display > V-Sync: on (not taken: ")) << refused;
    EXPECT_TRUE(refused.ends_with(")\n")) << refused;
    // Compared with the same line with nothing after the colon, so a missing reason fails.
    EXPECT_GT(refused.size(), std::string("Display > V-Sync: on (not taken: )\n").size()) << "SDL's reason";
    EXPECT_TRUE(s.vsync);
    EXPECT_TRUE(s.changed);
}

TEST(DisplayRows, TheFrameLimitCyclesBothWays) {
    const struct {
        int value, d, next;
    } cases[] = {{-1, 1, 0}, {-1, -1, 144}, {0, 1, 30}, {0, -1, -1}, {30, 1, 60}, {60, 1, 120},
                 {120, 1, 144}, {144, 1, -1}, {77, 1, 0}, {77, -1, 144}, {60, -8, 0}};
    // The order is -1, 0, 30, 60, 120, 144 and round again. A value outside the list, such as 77,
    // steps as if it were the first entry. A long step back wraps too: 60 is at index 3, 3 - 8 =
    // -5, which is index 1 of six, the value 0.
    for (const auto& c : cases) EXPECT_EQ(next_frame_limit(c.value, c.d), c.next) << c.value << " by " << c.d;
    user_settings s;
    EXPECT_EQ(stderr_of([&] { step_frame_limit(s, 1); }), "Display > Frame limit: 0 (0 none, -1 the screen's)\n");
    EXPECT_EQ(s.frame_limit, 0);
    EXPECT_TRUE(s.changed);
}

TEST(DisplayRows, TheColourNoteUnderTheTestSwitch) {
    // Set for this test's scope only. The second argument is false in both calls, so it is this
    // variable that brings the note up.
    scoped_env failed("QK_TEST_CRT_FAILED", "1");
    EXPECT_EQ(colour_rows_note(true, false), "Not with this renderer");
    EXPECT_EQ(colour_rows_note(false, false), "") << "only where the page's condition holds";
}

TEST(DisplayRows, TheColourNoteWhenThePassCantRunHere) {
    // Here the second argument alone brings the note, with no variable set; the first still
    // decides whether there is anything to say.
    EXPECT_EQ(colour_rows_note(true, true), "Not with this renderer");
    EXPECT_EQ(colour_rows_note(false, true), "") << "neutral colours need no pass";
}

} // namespace
