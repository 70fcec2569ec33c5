#pragma once
// The board's drawing scale from the player's render scale and antialiasing:
// supersampling draws the picture two or three times larger and reduces it
// again, as far as the drawing's limits allow.

// render_scale.cpp

/// The drawing scale for render scale s and antialiasing a (0 low, 1 off, 2
/// and 3 supersampled), given the board's picture width at its current
/// drawing scale. The factor is kept to a drawing scale of at most 8 and a
/// drawn width of at most widest_drawn pixels.
int drawing_scale(int s, int a, int picture_width, int board_scale);
/// The widest picture drawn: 10,576 pixels, or the renderer's largest texture when that is less.
inline constexpr int widest_drawn = 10576;
/// The widest picture shape render scale s draws (width over height): its
/// width at most widest_drawn pixels and, when texture_limit is above 0, at
/// most that many. A wider window shows the picture with bars at its sides.
float widest_aspect(int s, int texture_limit);
/// The supersampling factor of a board drawing at board_scale for render scale s: at least 1.
int supersampling(int board_scale, int s);
/// The render scale settings.ini keeps for a board drawing at board_scale:
/// the one that draws at that scale, so a lowered scale is what is saved.
int saved_render_scale(int board_scale, int s);
