#pragma once
// Scripted test input: what a test run does in the frame loop without a
// person. Keys and events at given passes, the virtual stick, a window resize
// and its log line, and an artificial load that grows with the picture. The
// lists come from the start switches; nothing here is consumed, so a pass
// that has gone by never acts again.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/types.h"

struct SDL_AudioStream;
struct SDL_Window;
struct controls_state;
struct pass_clock;
struct start_switches;
struct timed_event;

/// What an entry of the test events at passes (QK_EVENTS_AT) does: a key's
/// press, by the names the menu keys use, or one of the events below.
enum class test_event : u8 { key, sleep, stall, unstall, reset, targets, unknown };

/// The test load's busy wait for a pass that ran frames: a ms per frame at
/// scale 3, growing with the picture's area.
inline double test_load_ms(double a, int frames, int scale) { return a * frames * scale * scale / 9.0; }

/// Whether a pass's window line is due: every 20th pass, counted from 1.
inline bool window_log_due(u64 pass) { return (pass + 1) % 20 == 0; }

/// What a test run's input of a pass acts on.
struct scripted_targets {
    SDL_Window* window;
    SDL_AudioStream* audio;    ///< the stall and unstall events pause and resume its device
    u64& last_pass_ns;         ///< the pacing's: the sleep event moves it 60 s back
    controls_state& controls;  ///< the virtual stick's
};

// scripted_input.cpp

/// A test run's input of this pass: the menu keys, the events at passes, the virtual stick.
void scripted_input(const start_switches& s, u64 pass, const scripted_targets& t);
/// QK_TEST_RESIZE's resize in its pass, and QK_TEST_WINDOW_LOG's line every
/// 20 passes (with the window scale and the picture's aspect).
void test_window_steps(const start_switches& s, u64 pass, SDL_Window* window, int window_scale, float aspect);
/// Spins (never sleeps) until ms have gone by on the clock.
void busy_wait(pass_clock& clock, double ms);
/// QK_TEST_LOAD (load: a, seconds): after a pass that ran frames, within the
/// seconds from the loop's start, a busy wait that grows with the picture.
void test_load_wait(pass_clock& clock, const std::array<double, 2>& load, u64 loop_start_ns, int frames, int scale);
/// The event a name stands for; unknown when it is neither an event nor a key.
test_event test_event_of(std::string_view name);
/// A log line for each name of the menu keys and the events at passes that
/// does nothing, so that a misspelt test says so instead of pressing nothing.
void log_unknown_test_names(const std::vector<std::string>& menu_keys, const std::vector<timed_event>& events);
