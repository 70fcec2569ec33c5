#pragma once
// The host's online work at the top of every pass: the online client moved
// on, its notices turned into chimes, toasts, versus cards and the online
// page, the names on the board's plates kept in step with who is in the
// game, the end of online play, and the overlay (Start prompts, banner,
// notice card, connection line, online page). Main thread only.

#include <string>

#include "core/common/types.h"

class kestrel;
struct SDL_Renderer;
struct host_program;
struct online_hud;

/// A fighter label as the versus card shows it: "RANDOM", "SECRET: name" and
/// "SEED n" in the menu's language, anything else unchanged.
std::string vs_ziraved_text(const std::string& label);

// online_pass.cpp

/// One pass's online work (only while the online client exists); pass is the
/// host's pass counter.
void online_pass(host_program& h, u64 pass);

// online_over.cpp

/// The online match or watch is over: the board, its sound and the overlay
/// back for playing alone, the game restarted, and the online page opened
/// when a match was on screen or the board was a match's.
void online_match_over(host_program& h);
/// A room's match is over for this member: only the presentation ends; the
/// board keeps the match's set-up for the room's next match.
void room2_match_over(host_program& h);

// match_flags.cpp

/// The players' flags where the board left room for them on its plates, over
/// the picture drawn with its logical presentation; nothing without a country.
/// The flags are made on the renderer at their first drawing.
void draw_match_flags(online_hud& hud, SDL_Renderer* r, const std::string& assets_folder, kestrel& board);

// online_overlay.cpp

/// The overlay's steps of the pass: the Start prompt, the banner, the notice
/// card, the connection line and the online page; now on the menu's clock.
void online_overlay(host_program& h, u64 now);
