#pragma once
// The board's drawing scale from the player's render scale and antialiasing:
// supersampling draws the picture two or three times larger and reduces it
// again, as far as the drawing's limits allow.

// render_scale.cpp

/// The drawing scale for render scale s and antialiasing a (0 low, 1 off, 2
/// and 3 supersampled), given the board's picture width at its current
/// drawing scale. The factor is kept to a drawing scale of at most 8 and a
/// drawn width of at most 10,576 pixels.
int drawing_scale(int s, int a, int picture_width, int board_scale);
/// The supersampling factor of a board drawing at board_scale for render scale s: at least 1.
int supersampling(int board_scale, int s);
/// The render scale settings.ini keeps for a board drawing at board_scale:
/// the one that draws at that scale, so a lowered scale is what is saved.
int saved_render_scale(int board_scale, int s);
