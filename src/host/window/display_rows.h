#pragma once
// The Display page's rows that step the frame limit and note the colour pass.

#include <string>

// display_rows.cpp

/// The Frame limit row's next value.
int next_frame_limit(int value, int d);
/// The colour rows' note: "Not with this renderer" when the page's flag holds
/// and the colour pass cannot run here (pass_off).
std::string colour_rows_note(bool page_flag, bool pass_off);
