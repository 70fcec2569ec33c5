#pragma once
// The Display page's rows that step the frame limit and note the colour pass.

#include <string>

struct SDL_Renderer;
struct user_settings;

// display_rows.cpp

/// The V-Sync row: the setting flips even when the renderer refuses it.
void toggle_vsync(user_settings& s, SDL_Renderer* renderer);
/// The Frame limit row: 0, 30, 60, 120, 144 and the screen's, wrapping.
void step_frame_limit(user_settings& s, int d);
/// The Frame limit row's next value.
int next_frame_limit(int value, int d);
/// The colour rows' note: "Not with this renderer" when the page's flag holds
/// and the colour pass cannot run here (pass_off).
std::string colour_rows_note(bool page_flag, bool pass_off);
