// The Display page and its three pages: Picture, Quality, and Screen filter
// and colours.

#include <algorithm>
#include <cmath>
#include <string>

#include "core/board/kestrel.h"
#include "host/files/settings_file.h"
#include "host/pages/page_context.h"
#include "host/pages/page_rows.h"
#include "host/pages/root_page.h"
#include "host/window/picture_shapes.h"

using namespace page_rows;

namespace {

// Builds menu pages out of rows whose closures read the settings whenever a value is shown and
// write them when the row is stepped. The closures hold references to the page context and its
// settings, so both must outlive the pages. Steps made by toggle_row and stepper mark the settings
// changed before any follow-up call runs; the rows for window size, 3D renderer and frame limit
// hand the step to a host hook and write nothing here. Hooks are optional and tested before use.
// The summaries on the top page and the rows below share the same text helpers, with the stored
// shape clamped to 0..4 for both.
int shape_of(const user_settings& s) { return std::clamp(s.picture_shape, 0, 4); }

/// The window fills the screen, as a borderless window or the system's fullscreen.
bool fills_screen(page_context& c) {
    // The borderless hook is asked before the SDL flag, so a window it reports as borderless
    // counts as filling the screen whatever the flag says. With no window the answer is false.
    if (c.borderless && c.borderless()) return true;
    SDL_Window* w = c.menu.window();
    return w && (SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN) != 0;
}

/// The drawing scale over the render scale in effect: the antialiasing factor drawn now.
int drawn_factor(page_context& c) {
    // Without the hook the board's own scale stands in, which gives a factor of 1. The floor of 1
    // keeps the division below from dividing by zero. A board scale of 6 over a render scale of 3
    // gives 2.
    const int render = std::max(c.render_scale ? c.render_scale() : c.board.video.scale, 1);
    return c.board.video.scale / render;
}

// Shape 0 has no fixed name: the caller passes the wording for it, so the Picture row and the
// summary can phrase it differently.
std::string shape_text(const user_settings& s, tr::text fit) {
    const int shape = shape_of(s);
    return shape == 0 ? tr::c_str(fit) : picture_shape_name(shape);
}

// Describes the stored window size, not the measured one; zero or less means a size with no fixed
// multiple.
std::string window_size_text(page_context& c) {
    const int n = c.settings.window_scale;
    if (n <= 0) return tr::get(tr::D_FREE);
    const float aspect = picture_shape_aspect(shape_of(c.settings));
    // The width is rounded for a height of 384 and only then multiplied, so it stays a whole
    // multiple of n. An aspect of 4:3 at n = 2 gives 512 * 2 = 1024 by 768. A shape without a
    // positive aspect falls back to a base width of 512.
    const long w = aspect > 0 ? std::lround(384.0f * aspect) * n : 512L * n;
    // While the screen is filled, the stored size is not the one on view, so a different wording
    // is used.
    return tr::format(fills_screen(c) ? tr::D_WINDOW_N_IN_WINDOW : tr::D_WINDOW_N,
                      {{"n", std::to_string(n)}, {"w", std::to_string(w)}, {"h", std::to_string(384 * n)}});
}

// Shows the factor really drawn rather than the one asked for. Setting 0 is Low and is answered
// first; 1 is Off; 2 and 3 ask for a factor. If one of those is set but the drawn factor is still
// 1, the text says it was too large instead of plain Off.
std::string aa_text(page_context& c) {
    const int aa = c.settings.antialiasing;
    if (aa == 0) return tr::get(tr::D_AA_LOW);
    const int k = drawn_factor(c);
    if (k > 1) return tr::format(tr::N_X, {{"n", std::to_string(k)}});
    return tr::get(aa >= 2 ? tr::D_AA_OFF_TOO_LARGE : tr::OFF);
}

// Zero is no limit, a positive value is the limit itself, and a negative one follows the screen's
// refresh rate.
std::string frame_limit_text(page_context& c) {
    const int limit = c.settings.frame_limit;
    if (limit == 0) return tr::get(tr::OFF);
    if (limit > 0) return std::to_string(limit);
    float hz = c.display_refresh ? c.display_refresh() : 0.0f;
    // Written as a negated test so that NaN also falls back to 60, along with zero and negative
    // rates. A rate of 59.94 is shown as 60.
    if (!(hz > 0)) hz = 60.0f;
    return tr::format(tr::D_FRAME_LIMIT_SCREEN, {{"n", std::to_string(std::lround(hz))}});
}

// Filling the screen takes precedence over the window multiple, which stays stored but is left out
// of the summary meanwhile.
std::string picture_summary(page_context& c) {
    const user_settings& s = c.settings;
    std::string window = fills_screen(c)      ? tr::get(tr::D_FULLSCREEN)
                         : s.window_scale > 0 ? tr::format(tr::D_SUM_WINDOW_N, {{"n", std::to_string(s.window_scale)}})
                                              : tr::get(tr::D_SUM_WINDOW);
    return join_labels({shape_text(s, tr::D_SUM_FIT), window});
}

// The antialiasing part stays empty when the drawn factor is 1 and the setting is not Low.
std::string quality_summary(page_context& c) {
    const user_settings& s = c.settings;
    std::string aa;
    if (const int k = drawn_factor(c); k > 1)
        aa = tr::format(tr::D_SUM_AA, {{"n", tr::format(tr::N_X, {{"n", std::to_string(k)}})}});
    else if (s.antialiasing == 0)
        aa = tr::format(tr::D_SUM_AA, {{"n", tr::get(tr::D_AA_LOW)}});
    // A missing hook reads as CPU drawing.
    const bool gpu = c.gpu_draws_3d && c.gpu_draws_3d();
    return join_labels({tr::format(tr::N_X, {{"n", std::to_string(s.scale)}}), aa, tr::get(gpu ? tr::R3D_GPU : tr::R3D_CPU)});
}

std::string screen_filter_text(int filter) { return choice_text({tr::OFF, tr::D_SCANLINES, tr::D_CRT}, filter); }

std::string screen_summary(const user_settings& s) {
    return join_labels({screen_filter_text(s.screen_filter), s.crt_colours != 0 ? tr::get(tr::D_CRT_COLOURS) : ""});
}

// The texts are fetched when the page is built, so the joined help keeps that language until the
// page is built again.
std::string help_of(std::initializer_list<tr::text> ids) {
    std::vector<std::string> texts;
    for (tr::text id : ids) texts.push_back(tr::get(id));
    return join_labels(texts);
}

/// A summary row that opens its page.
menu_item summary_row(page_context& c, tr::text label, std::string help, std::function<std::string()> value,
                      menu_page (*build)(page_context&)) {
    // Label and help are fixed strings from here on, while the value is asked for afresh. The
    // target page is built only when the row is activated, so it starts from the settings of that
    // moment.
    menu_item r;
    r.label = tr::get(label);
    r.help = std::move(help);
    r.value = std::move(value);
    r.activate = [&c, build] { c.menu.push(build(c)); };
    return r;
}

/// A row that flips a setting for either step, then runs the effect with the new value.
menu_item toggle_row(page_context& c, tr::text label, tr::text help, bool user_settings::*field,
                     std::function<std::string(bool)> text, std::function<void(bool)> effect) {
    // Capturing this reference binds the closures to the settings object itself, not to the local
    // name, so they stay valid after the function returns.
    user_settings& s = c.settings;
    return value_row(label, help, [&s, field, text] { return text(s.*field); },
                     [&s, field, effect](int) {
                         // The step's direction is ignored, as either way leads to the other
                         // state. The setting is written before the effect runs, so an effect that
                         // reads the settings finds the new value.
                         s.*field = !(s.*field);
                         s.changed = true;
                         if (effect) effect(s.*field);
                     });
}

std::string on_off_text(bool on) { return on_off(on); }

/// Steps a setting by `by` per step, clamped (wrap 0) or wrapping over lo..hi.
std::function<void(int)> stepper(user_settings& s, int user_settings::*field, int lo, int hi, int by, bool wrap) {
    // Both bounds are included, hence the + 1 in the span. Wrapping works on the offset from lo,
    // which is added back afterwards: on 0..4, a step up from 4 gives offset 5 in a span of 5 and
    // lands on 0. Clamping stops at the end: 150 + 5 on 50..150 stays 150. The settings are marked
    // changed even when the value stays put.
    return [&s, field, lo, hi, by, wrap](int d) {
        const int v = s.*field + by * d;
        const int span = hi - lo + 1;
        s.*field = wrap ? wrapped(v - lo, span) + lo : std::clamp(v, lo, hi);
        s.changed = true;
    };
}

} // namespace

menu_page display_page(page_context& c) {
    menu_page page = titled_page(tr::P_DISPLAY);
    page.rows.push_back(summary_row(c, tr::D_PICTURE,
                                    help_of({tr::D_SHAPE, tr::D_WINDOW_SIZE, tr::D_FULLSCREEN, tr::D_FS_MODE, tr::D_HUD,
                                             tr::D_SHOW_FPS}),
                                    [&c] { return picture_summary(c); }, picture_page));
    page.rows.push_back(summary_row(c, tr::D_QUALITY,
                                    help_of({tr::D_SCALE, tr::D_AA, tr::D_RENDERER, tr::D_DRIVER, tr::D_BG_FILTER,
                                             tr::D_SHADOWS, tr::D_SMOOTH_MOTION, tr::D_VSYNC, tr::D_FRAME_LIMIT}),
                                    [&c] { return quality_summary(c); }, quality_page));
    page.rows.push_back(summary_row(c, tr::D_SCREEN,
                                    help_of({tr::D_SCREEN_FILTER, tr::D_CRT_COLOURS, tr::D_BRIGHTNESS, tr::D_GAMMA}),
                                    [&c] { return screen_summary(c.settings); }, screen_page));
    // The free camera row exists only if the host supplies a switch. It flips that switch directly
    // and leaves the settings unmarked.
    if (c.free_cam_switch) {
        // Copied into both closures below, since this local is gone by the time they run. Without
        // the hook the camera counts as unlocked.
        const auto locked = [&c] { return c.free_cam_locked && c.free_cam_locked(); };
        page.rows.push_back(value_row(tr::D_FREECAM, tr::D_FREECAM_HELP,
                                      [&c, locked] {
                                          return locked() ? tr::get(tr::D_FREECAM_NOT_ONLINE) : on_off(*c.free_cam_switch);
                                      },
                                      [&c, locked](int) {
                                          // While locked, a step only shows the message; the
                                          // switch keeps its value for when the lock ends.
                                          if (locked()) c.menu.toast(tr::get(tr::FREECAM_NOT_ONLINE), 3);
                                          else *c.free_cam_switch = !*c.free_cam_switch;
                                      }));
    }
    page.rows.push_back(back_row(c.menu));
    return page;
}

menu_page picture_page(page_context& c) {
    user_settings& s = c.settings;
    menu_page page = titled_page(tr::D_PICTURE);
    page.rows.push_back(value_row(tr::D_SHAPE, tr::D_SHAPE_HELP, [&s] { return shape_text(s, tr::D_SHAPE_FIT); },
                                  [&c](int d) {
                                      // The stepper is made and called on the spot so that the
                                      // hook can follow it and find the new shape already stored.
                                      stepper(c.settings, &user_settings::picture_shape, 0, 4, 1, true)(d);
                                      if (c.apply_picture_shape) c.apply_picture_shape();
                                  }));
    page.rows.push_back(value_row(tr::D_WINDOW_SIZE, tr::D_WINDOW_SIZE_HELP, [&c] { return window_size_text(c); },
                                  [&c](int d) {
                                      if (c.step_window_size) c.step_window_size(d);
                                  }));
    page.rows.push_back(value_row(tr::D_FULLSCREEN, tr::D_FULLSCREEN_HELP, [&c] { return on_off(fills_screen(c)); },
                                  [&c](int) {
                                      if (!c.set_fullscreen) return;
                                      // A step in either direction leaves a filled screen,
                                      // borderless or fullscreen, and otherwise enters it.
                                      if (c.borderless && c.borderless()) c.set_fullscreen(false);
                                      else c.set_fullscreen(!fills_screen(c));
                                  }));
    page.rows.push_back(value_row(tr::D_FS_MODE, tr::D_FS_MODE_HELP,
                                  [&s] { return tr::get(s.fullscreen_exclusive ? tr::D_STANDARD : tr::D_BORDERLESS); },
                                  [&c](int) {
                                      // Out of the old mode and into the new one, so that it shows at once.
                                      const bool filled = fills_screen(c) && c.set_fullscreen;
                                      // The order matters: the old mode is left while the setting
                                      // still names it, and the screen is filled again only after
                                      // the flip. The earlier state is kept in a local because
                                      // leaving changes what fills_screen reports. From a plain
                                      // window only the setting changes.
                                      if (filled) c.set_fullscreen(false);
                                      c.settings.fullscreen_exclusive = !c.settings.fullscreen_exclusive;
                                      c.settings.changed = true;
                                      if (filled) c.set_fullscreen(true);
                                      c.menu.refresh_if_open();
                                  }));
    page.rows.push_back(toggle_row(c, tr::D_HUD, tr::D_HUD_HELP, &user_settings::hud, on_off_text, [&c](bool on) {
        // The board's flag has the opposite sense to the setting.
        c.board.video.hide_hud = !on;
        if (c.redraw_paused) c.redraw_paused();
    }));
    page.rows.push_back(toggle_row(c, tr::D_SHOW_FPS, tr::D_SHOW_FPS_HELP, &user_settings::show_fps, on_off_text,
                                   [&c](bool on) {
                                       // Clears the last reading, which would otherwise remain in
                                       // the menu's text.
                                       if (!on) c.menu.fps_text.clear();
                                   }));
    page.rows.push_back(back_row(c.menu));
    return page;
}

menu_page quality_page(page_context& c) {
    user_settings& s = c.settings;
    menu_page page = titled_page(tr::D_QUALITY);
    page.rows.push_back(value_row(tr::D_SCALE, tr::D_SCALE_HELP,
                                  [&s] { return tr::format(tr::N_X, {{"n", std::to_string(s.scale)}}); },
                                  [&c](int d) {
                                      // Clamped to 1..6 without wrapping; the hook then gets the
                                      // stored result, even when the step hit an end.
                                      stepper(c.settings, &user_settings::scale, 1, 6, 1, false)(d);
                                      if (c.apply_scale) c.apply_scale(c.settings.scale);
                                  }));
    page.rows.push_back(value_row(tr::D_AA, tr::D_AA_HELP, [&c] { return aa_text(c); }, [&c](int d) {
        // Off, Low, 2x, 3x; no wrap.
        static constexpr int order[] = {1, 0, 2, 3};
        // The stored numbers are not in the order shown, so the step moves through positions in
        // the table. From Low (0, position 1) a step up reaches position 2, which stores 2.
        const int at = static_cast<int>(std::find(std::begin(order), std::end(order), c.settings.antialiasing) -
                                        std::begin(order));
        // A stored value not in the table gives position 4 and is treated as Off, so a step up
        // from it goes to Low. The clamp holds the ends: a step down from Off stays Off.
        c.settings.antialiasing = order[std::clamp((at < 4 ? at : 0) + d, 0, 3)];
        c.settings.changed = true;
        // The render scale itself has not changed; applying it again after the new setting is
        // stored is what lets the antialiasing take effect.
        if (c.apply_scale) c.apply_scale(c.settings.scale);
    }));
    page.rows.push_back(value_row(tr::D_RENDERER, tr::D_RENDERER_HELP,
                                  [&c] { return c.renderer_3d_text ? c.renderer_3d_text() : std::string(); },
                                  [&c](int d) {
                                      if (c.step_renderer_3d) c.step_renderer_3d(d);
                                  }));
    page.rows.push_back(value_row(tr::D_DRIVER, tr::D_DRIVER_HELP,
                                  [&s] { return s.graphics != 0 ? std::string("Direct3D 12") : tr::get(tr::D_DRIVER_AUTO); },
                                  [&c](int) {
                                      // Any nonzero value counts as Direct3D 12 and steps back to
                                      // automatic. This row only stores the choice and clears the
                                      // remembered GPU crash; it does not switch the driver
                                      // itself.
                                      c.settings.graphics = c.settings.graphics == 0 ? 1 : 0;
                                      c.settings.changed = true;
                                      if (c.forget_gpu_crash) c.forget_gpu_crash();
                                  }));
    page.rows.push_back(toggle_row(
        c, tr::D_BG_FILTER, tr::D_BG_FILTER_HELP, &user_settings::background_filter,
        [](bool on) { return tr::get(on ? tr::D_SMOOTH : tr::OFF); },
        [&c](bool on) {
            if (c.set_sky_smooth) c.set_sky_smooth(on);
            if (c.redraw_paused) c.redraw_paused();
        }));
    page.rows.push_back(toggle_row(
        c, tr::D_SHADOWS, tr::D_SHADOWS_HELP, &user_settings::arcade_shadows,
        [](bool on) { return tr::get(on ? tr::D_SHADOWS_ARCADE : tr::D_SMOOTH); },
        [&c](bool on) {
            // This goes straight to the board, which is part of the context, so unlike the hooks
            // it needs no test.
            c.board.set_arcade_shadows(on);
            if (c.redraw_paused) c.redraw_paused();
        }));
    page.rows.push_back(toggle_row(c, tr::D_SMOOTH_MOTION, tr::D_SMOOTH_MOTION_HELP, &user_settings::smooth_motion,
                                   on_off_text, [&c](bool on) {
                                       // The hook takes "off", so the setting is passed inverted.
                                       if (c.set_smooth_off) c.set_smooth_off(!on);
                                       if (c.log_render_state) c.log_render_state("the player's smooth motion");
                                   }));
    page.rows.push_back(toggle_row(c, tr::D_VSYNC, tr::D_VSYNC_HELP, &user_settings::vsync, on_off_text, [&c](bool on) {
        if (c.apply_vsync) c.apply_vsync(on);
    }));
    page.rows.push_back(value_row(tr::D_FRAME_LIMIT, tr::D_FRAME_LIMIT_HELP, [&c] { return frame_limit_text(c); },
                                  [&c](int d) {
                                      // The hook owns the choice of steps and the storing of the
                                      // limit; this page only shows the result.
                                      if (c.step_frame_limit) c.step_frame_limit(d);
                                  }));
    page.rows.push_back(back_row(c.menu));
    return page;
}

// These rows have no apply hook: their steppers just store the value and mark the settings
// changed. The notes set near the end depend on the filter row being first.
menu_page screen_page(page_context& c) {
    user_settings& s = c.settings;
    menu_page page = titled_page(tr::D_SCREEN);
    page.rows.push_back(value_row(tr::D_SCREEN_FILTER, tr::D_SCREEN_FILTER_HELP,
                                  [&s] { return screen_filter_text(s.screen_filter); },
                                  stepper(s, &user_settings::screen_filter, 0, 2, 1, true)));
    page.rows.push_back(value_row(tr::D_CRT_COLOURS, tr::D_CRT_COLOURS_HELP,
                                  [&s] {
                                      // Six names for the stepper's range 0..5; adding one means
                                      // raising the upper bound as well.
                                      return choice_text({tr::OFF, tr::CRT_ORBA, tr::CRT_SONY, tr::CRT_NTSC_JP,
                                                          tr::CRT_NTSC_US, tr::CRT_PAL},
                                                         s.crt_colours);
                                  },
                                  stepper(s, &user_settings::crt_colours, 0, 5, 1, true)));
    // Makes a value reader for a percentage field. The inner closure copies the field pointer,
    // which is only a parameter here, and refers to the settings object, which outlives this
    // function.
    const auto percent = [&s](int user_settings::*field) {
        return [&s, field] { return tr::format(tr::N_PERCENT, {{"n", std::to_string(s.*field)}}); };
    };
    page.rows.push_back(value_row(tr::D_BRIGHTNESS, tr::D_BRIGHTNESS_HELP, percent(&user_settings::brightness),
                                  stepper(s, &user_settings::brightness, 50, 150, 5, false)));
    page.rows.push_back(value_row(tr::D_GAMMA, tr::D_GAMMA_HELP, percent(&user_settings::gamma),
                                  stepper(s, &user_settings::gamma, 50, 200, 5, false)));
    // The colours, brightness and gamma need the colour pass; the filter does not.
    for (std::size_t i = 1; i < page.rows.size(); ++i) {
        // Starting at 1 skips the filter row, and the back row is added only after the loop, so
        // rows 1 to 3 carry the note. It is asked for each time it is shown, and is empty without
        // the hook.
        page.rows[i].status = [&c] { return c.colour_note ? c.colour_note() : std::string(); };
        page.rows[i].status_good = [] { return false; };
    }
    page.rows.push_back(back_row(c.menu));
    return page;
}
