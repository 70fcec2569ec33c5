// The Display page and its Picture, Quality and Screen pages: every row's
// value, steps at both ends, wraps, Enter on rows without an activate, and
// the host operations each change calls.
#include "pages_rig.h"

namespace {

using pages_test::PagesTest;
using pages_test::step_case;

using DisplayPages = PagesTest;

TEST_F(DisplayPages, TheDisplayPageSumsUpItsThreePagesAndOpensThem) {
    open(display_page(*c));
    EXPECT_EQ(top().title, "Display");
    EXPECT_EQ(labels(),
              (std::vector<std::string>{"Picture", "Quality", "Screen filter and colours", "Free camera", "Back"}));
    EXPECT_EQ(row(0).help, "Picture shape, Window size, Fullscreen, Fullscreen mode, HUD, Show FPS");
    EXPECT_EQ(row(2).help, "Screen filter, CRT colours, Brightness, Gamma");
    // These are the default settings. Antialiasing is off by default, so the Quality text has no
    // part for it.
    EXPECT_EQ(value(0), "Fit, Window");
    EXPECT_EQ(value(1), "2x, CPU");
    EXPECT_EQ(value(2), "Off");

    // The settings are written behind the open page's back. The texts follow without a refresh
    // because each value is worked out when it is read.
    settings.picture_shape = 3;
    settings.window_scale = 2;
    settings.scale = 3;
    // The stored numbers are not in the order of the steps: 1 is Off and 0 is Low, followed by 2
    // for 2x and 3 for 3x.
    settings.antialiasing = 0;
    settings.screen_filter = 2;
    settings.crt_colours = 4;
    gpu = true;
    EXPECT_EQ(value(0), "16:9, Window 2x");
    EXPECT_EQ(value(1), "3x, AA Low, GPU");
    EXPECT_EQ(value(2), "CRT, CRT colours");
    borderless = true;
    // In fullscreen the window size no longer matters, so "Fullscreen" takes its place even though
    // window_scale is still 2.
    EXPECT_EQ(value(0), "16:9, Fullscreen");
    // Drawn at twice the render scale: the antialiasing the host could afford.
    board->video.scale = 6;
    // The text shows what is really drawn: 6 / 3 = 2 gives "AA 2x".
    render_scale = 3;
    settings.antialiasing = 2;
    EXPECT_EQ(value(1), "3x, AA 2x, GPU");
    // Only at the render scale: the antialiasing part is left out.
    board->video.scale = 3;
    // Now 3 / 3 = 1, so there is no antialiasing to report although the setting still asks for 2x.
    EXPECT_EQ(value(1), "3x, GPU");

    const char* const titles[] = {"Picture", "Quality", "Screen filter and colours"};
    for (int i = 0; i < 3; ++i) {
        enter(i);
        ASSERT_EQ(menu->stack.size(), 2u);
        EXPECT_EQ(top().title, titles[i]);
        EXPECT_EQ(top().rows.back().label, "Back");
        // Back is the last row on each of these pages, whatever their length.
        enter(static_cast<int>(top().rows.size()) - 1);
        EXPECT_EQ(menu->stack.size(), 1u);
        EXPECT_EQ(menu->selected, i) << "Back returns to the row it came from";
    }
    // Reading the summaries and moving between pages calls no host operation. Nor do the direct
    // writes above set the changed flag, which is left to the rows' own steps.
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(settings.changed);
}

TEST_F(DisplayPages, TheFreeCameraRowFlipsItsSwitchUnlessAnOnlineMatchLocksIt) {
    open(display_page(*c));
    EXPECT_EQ(value(3), "Off");
    // The row has two states, so a step in either direction flips it, and Enter does the same.
    step(3, -1);
    EXPECT_TRUE(free_cam_switch);
    EXPECT_EQ(value(3), "On");
    enter(3);
    EXPECT_FALSE(free_cam_switch);
    EXPECT_TRUE(menu->toast_text.empty());
    // While locked the row says why, and a step only shows the toast.
    free_cam_lock = true;
    EXPECT_EQ(value(3), "Not while playing online");
    step(3, 1);
    EXPECT_FALSE(free_cam_switch);
    EXPECT_EQ(menu->toast_text, "Free camera: not while playing online");
    // The switch lies outside the saved settings, so the flips made before the lock don't mark
    // them changed either.
    EXPECT_FALSE(settings.changed);
}

TEST_F(DisplayPages, PictureRows) {
    // Checks read through this const reference, while the starts write through settings itself.
    const user_settings& s = settings;
    // A step of 0 stands for Enter, which on these rows acts like +1. The last text lists the host
    // operations expected, in order. A closing false goes with rows that hand the step to the
    // host, such as the window size: the recorded call is checked, and the value still shows the
    // old setting. At 2x the picture is 768 high: 1024 wide with Fit, and at 16:9 768 * 16 / 9 =
    // 1365.3, shown as 1366. Changing the mode in fullscreen must leave and enter again, in that
    // order, for the new mode to apply.
    run_cases(picture_page, {
        {"shape Fit +1", 0, nullptr, +1, "4:3", [&] { return s.picture_shape == 1; }, "apply_picture_shape"},
        {"shape 21:9 +1 wraps to Fit", 0, [&] { settings.picture_shape = 4; }, +1, "Fit the window",
         [&] { return s.picture_shape == 0; }, "apply_picture_shape"},
        {"shape Fit -1 wraps to 21:9", 0, nullptr, -1, "21:9", [&] { return s.picture_shape == 4; }, "apply_picture_shape"},
        {"shape Enter steps", 0, [&] { settings.picture_shape = 2; }, 0, "16:9", nullptr, "apply_picture_shape"},
        // The window size is the host's step; the value follows the setting.
        {"window size 2x at 16:9", 1, [&] { settings.window_scale = 2; settings.picture_shape = 3; }, +1,
         "2x (1366 x 768)", nullptr, "step_window_size 1", false},
        {"window size with Fit", 1, [&] { settings.window_scale = 2; }, -1, "2x (1024 x 768)", nullptr,
         "step_window_size -1", false},
        {"window size fullscreen", 1, [&] { settings.window_scale = 2; settings.picture_shape = 3; borderless = true; },
         +1, "2x (1366 x 768) in a window", nullptr, "step_window_size 1", false},
        {"window size Free", 1, nullptr, 0, "Free", nullptr, "step_window_size 1", false},
        {"fullscreen from a window", 2, [&] { borderless = false; }, +1, "Off", nullptr, "set_fullscreen 1", false},
        {"fullscreen from borderless", 2, [&] { borderless = true; }, -1, "On", nullptr, "set_fullscreen 0", false},
        {"mode in a window: the flag only", 3, [&] { borderless = false; }, +1, "Standard",
         [&] { return s.fullscreen_exclusive; }, ""},
        {"mode while fullscreen: out and in again", 3, [&] { borderless = true; settings.fullscreen_exclusive = true; },
         0, "Borderless", [&] { return !s.fullscreen_exclusive; }, "set_fullscreen 0; set_fullscreen 1"},
        {"HUD off", 4, [&] { borderless = false; board->video.hide_hud = false; }, +1, "Off",
         [&] { return !s.hud && board->video.hide_hud; }, "redraw_paused"},
        {"HUD on by Enter", 4, [&] { settings.hud = false; board->video.hide_hud = true; }, 0, "On",
         [&] { return s.hud && !board->video.hide_hud; }, "redraw_paused"},
        {"Show FPS on", 5, [&] { menu->fps_text = "60"; }, -1, "On", [&] { return s.show_fps && menu->fps_text == "60"; }, ""},
        {"Show FPS off empties the text", 5, [&] { settings.show_fps = true; menu->fps_text = "60"; }, +1, "Off",
         [&] { return !s.show_fps && menu->fps_text.empty(); }, ""},
    });
}

TEST_F(DisplayPages, QualityRows) {
    // Scale and antialiasing stop at their ends, where shapes and filters wrap around, and a step
    // against the end still calls apply_scale. Antialiasing walks Off, Low, 2x, 3x, stored as 1,
    // 0, 2, 3.
    const user_settings& s = settings;
    // An antialiasing step passes the unchanged render scale, hence "apply_scale 2". With 2 drawn
    // over a render scale of 1 the row says 2x; if the board draws too small it says "Off (too
    // large here)", yet the setting keeps the player's choice. Smooth motion is inverted on its
    // way to the host: turning it off calls set_smooth_off with 1. The screen's rate is rounded,
    // 143.86 to 144, and a rate of 0 counts as 60.
    run_cases(quality_page, {
        {"scale 2 +1", 0, nullptr, +1, "3x", [&] { return s.scale == 3; }, "apply_scale 3"},
        {"scale stops at 6", 0, [&] { settings.scale = 6; }, +1, "6x", [&] { return s.scale == 6; }, "apply_scale 6"},
        {"scale stops at 1", 0, [&] { settings.scale = 1; }, -1, "1x", [&] { return s.scale == 1; }, "apply_scale 1"},
        {"AA Off +1 is Low", 1, nullptr, +1, "Low", [&] { return s.antialiasing == 0; }, "apply_scale 2"},
        {"AA Off -1 stays Off", 1, nullptr, -1, "Off", [&] { return s.antialiasing == 1; }, "apply_scale 2"},
        {"AA Low +1 is 2x, affordable", 1, [&] { settings.antialiasing = 0; board->video.scale = 2; render_scale = 1; },
         +1, "2x", [&] { return s.antialiasing == 2; }, "apply_scale 2"},
        {"AA 2x, too large here", 1, [&] { settings.antialiasing = 2; board->video.scale = 1; }, +1,
         "Off (too large here)", [&] { return s.antialiasing == 3; }, "apply_scale 2"},
        {"AA 3x stops", 1, [&] { settings.antialiasing = 3; }, +1, "Off (too large here)",
         [&] { return s.antialiasing == 3; }, "apply_scale 2"},
        {"AA Low -1 is Off", 1, [&] { settings.antialiasing = 0; }, -1, "Off", [&] { return s.antialiasing == 1; },
         "apply_scale 2"},
        {"renderer is the host's step", 2, nullptr, -1, "Auto (GPU)", nullptr, "step_renderer_3d -1", false},
        {"driver to Direct3D 12", 3, nullptr, +1, "Direct3D 12", [&] { return s.graphics == 1; }, "forget_gpu_crash"},
        {"driver back to Auto", 3, [&] { settings.graphics = 5; }, -1, "Auto (Vulkan first)",
         [&] { return s.graphics == 0; }, "forget_gpu_crash"},
        {"background filter", 4, nullptr, +1, "Smooth", [&] { return s.background_filter; },
         "set_sky_smooth 1; redraw_paused"},
        {"shadows arcade", 5, [&] { board->set_arcade_shadows(false); }, -1, "Arcade",
         [&] { return s.arcade_shadows && board->video.arcade_shadows; }, "redraw_paused"},
        {"shadows smooth", 5, [&] { settings.arcade_shadows = true; board->set_arcade_shadows(true); }, 0, "Smooth",
         [&] { return !s.arcade_shadows && !board->video.arcade_shadows; }, "redraw_paused"},
        {"smooth motion off", 6, nullptr, +1, "Off", [&] { return !s.smooth_motion; },
         "set_smooth_off 1; log_render_state the player's smooth motion"},
        {"V-Sync off", 7, nullptr, 0, "Off", [&] { return !s.vsync; }, "apply_vsync 0"},
        {"frame limit is the host's step", 8, nullptr, +1, "Screen's (60 Hz)", nullptr, "step_frame_limit 1", false},
        {"frame limit 75 shows as a number", 8, [&] { settings.frame_limit = 75; }, -1, "75", nullptr,
         "step_frame_limit -1", false},
        {"frame limit off", 8, [&] { settings.frame_limit = 0; }, +1, "Off", nullptr, "step_frame_limit 1", false},
        {"an unreadable display mode counts as 60 Hz", 8, [&] { refresh_hz = 0; }, +1, "Screen's (60 Hz)", nullptr,
         "step_frame_limit 1", false},
        {"the display's own rate", 8, [&] { refresh_hz = 143.86f; }, +1, "Screen's (144 Hz)", nullptr,
         "step_frame_limit 1", false},
    });
}

TEST_F(DisplayPages, ScreenRowsAndTheirStatusLine) {
    const user_settings& s = settings;
    // None of these rows calls a host operation; changing the setting is all they do. The filter
    // wraps over 0 to 2 and the colours over 0 to 5. Brightness moves by 5 within 50 to 150, and
    // gamma stops at 50 and 200. From 52, which is off the grid of fives, a step left ends on the
    // lower limit, 50, and not on 47.
    run_cases(screen_page, {
        {"filter +1", 0, nullptr, +1, "Scanlines", [&] { return s.screen_filter == 1; }, ""},
        {"filter CRT +1 wraps", 0, [&] { settings.screen_filter = 2; }, 0, "Off", [&] { return s.screen_filter == 0; }, ""},
        {"colours Off -1 wraps to PAL", 1, nullptr, -1, "BT.601 PAL (6500 K, Europe, Australia)",
         [&] { return s.crt_colours == 5; }, ""},
        {"colours PAL +1 wraps to Off", 1, [&] { settings.crt_colours = 5; }, +1, "Off",
         [&] { return s.crt_colours == 0; }, ""},
        {"brightness +1", 2, nullptr, +1, "105%", [&] { return s.brightness == 105; }, ""},
        {"brightness stops at 150", 2, [&] { settings.brightness = 150; }, +1, "150%", nullptr, ""},
        {"brightness stops at 50", 2, [&] { settings.brightness = 50; }, -1, "50%", nullptr, ""},
        {"brightness off the grid", 2, [&] { settings.brightness = 52; }, -1, "50%", nullptr, ""},
        {"gamma stops at 200", 3, [&] { settings.gamma = 200; }, 0, "200%", nullptr, ""},
        {"gamma stops at 50", 3, [&] { settings.gamma = 50; }, -1, "50%", nullptr, ""},
    });

    open(screen_page(*c));
    // Set after the page is open, so the rows must ask for the note each time their status is
    // read.
    colour_note = "Not with this renderer";
    for (int i = 0; i < 5; ++i) {
        const menu_item& r = row(i);
        // Rows 1 to 3 are colours, brightness and gamma, which the note is about. The filter on
        // row 0 and Back on row 4 stay without it.
        const bool has = i >= 1 && i <= 3;
        // A row may have no status function at all. Calling an empty std::function would throw, so
        // such a row counts as having an empty text.
        EXPECT_EQ(r.status ? r.status() : std::string(), has ? colour_note : "") << i;
        if (has) {
            EXPECT_FALSE(r.status_good()) << "drawn as an error";
        }
    }
    // Draws the page with the note in place before the picture is kept.
    frame();
    sdl->keep("pages_screen_status_en");
}

} // namespace
