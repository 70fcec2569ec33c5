// The Display page's V-Sync and Frame limit rows, and the note the colour
// rows show when the renderer cannot draw the colour pass.

#include <SDL3/SDL.h>

#include <array>
#include <cstdio>
#include <cstdlib>

#include "host/files/settings_file.h"
#include "host/window/display_rows.h"
#include "tr/lookup.h"

namespace {

constexpr std::array<int, 6> frame_limits = {0, 30, 60, 120, 144, -1};

} // namespace

int next_frame_limit(int value, int d) {
    int place = 5;  // any other value, -1 among them, counts as the screen's
    for (int i = 0; i < 5; ++i)
        if (frame_limits[static_cast<std::size_t>(i)] == value) place = i;
    return frame_limits[static_cast<std::size_t>(((place + d) % 6 + 6) % 6)];
}

void toggle_vsync(user_settings& s, SDL_Renderer* renderer) {
    s.vsync = !s.vsync;
    s.changed = true;
    const bool taken = renderer && SDL_SetRenderVSync(renderer, s.vsync ? 1 : 0);
    // The setting stays changed even when refused: the next renderer may take it.
    std::fprintf(stderr, "Display > V-Sync: %s%s%s\n", s.vsync ? "on" : "off",
                 taken ? "" : " (not taken: ", taken ? "" : (std::string(SDL_GetError()) + ")").c_str());
}

void step_frame_limit(user_settings& s, int d) {
    s.frame_limit = next_frame_limit(s.frame_limit, d);
    s.changed = true;
    std::fprintf(stderr, "Display > Frame limit: %d (0 none, -1 the screen's)\n", s.frame_limit);
}

std::string colour_rows_note(bool page_flag, bool pass_off) {
    static const bool test_failed = std::getenv("QK_TEST_CRT_FAILED") != nullptr;
    return page_flag && (pass_off || test_failed) ? tr::get(tr::D_NOT_WITH_RENDERER)
                                                                          : std::string();
}
