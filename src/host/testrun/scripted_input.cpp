/*
 * Drives a test run from the start switches, with the pass number deciding what acts.
 * scripted_input hands a pass to the menu keys, then the timed events, then the virtual stick.
 * Event names go through test_event_of both in the start-up log and when they come due, so an
 * entry logged there as unknown is one that later does nothing. No state is kept here between
 * passes: calling again with the same pass number repeats its events.
 */
#include "host/testrun/scripted_input.h"

#include <SDL3/SDL.h>

#include <cstdio>

#include "host/controls/test_stick.h"
#include "host/frame/menu_keys.h"
#include "host/frame/pass_clock.h"
#include "host/startup/start_switches.h"

void busy_wait(pass_clock& clock, double ms) {
    // The negated test turns away NaN as well as zero and negative waits.
    if (!(ms > 0)) return;
    const u64 start = clock.now_ns();
    const double ns = ms * 1e6;
    while (static_cast<double>(clock.now_ns() - start) < ns) {
    }
}

test_event test_event_of(std::string_view name) {
    static constexpr struct {
        std::string_view name;
        test_event event;
    } events[] = {{"sleep", test_event::sleep}, {"stall", test_event::stall}, {"unstall", test_event::unstall},
                  {"reset", test_event::reset}, {"targets", test_event::targets}};
    // Event names are compared before the key lookup, so an event wins over a key of the same
    // name.
    for (const auto& e : events)
        if (name == e.name) return e.event;
    return menu_key_scancode(std::string(name)) != SDL_SCANCODE_UNKNOWN ? test_event::key : test_event::unknown;
}

void log_unknown_test_names(const std::vector<std::string>& menu_keys, const std::vector<timed_event>& events) {
    for (const std::string& name : menu_keys)
        if (menu_key_scancode(name) == SDL_SCANCODE_UNKNOWN)
            std::fprintf(stderr, "test: QK_MENU_KEYS: \"%s\" is no key's name: it presses nothing\n", name.c_str());
    for (const timed_event& e : events)
        if (test_event_of(e.name) == test_event::unknown)
            std::fprintf(stderr, "test: QK_EVENTS_AT: \"%s\" (at pass %lld) is no event's or key's name: it does nothing\n",
                         e.name.c_str(), static_cast<long long>(e.pass));
}

namespace {

/// QK_EVENTS_AT's entries of this pass: each logged, then acted on.
void events_at_pass(const std::vector<timed_event>& events, u64 pass, const scripted_targets& t) {
    for (const timed_event& e : events) {
        // The sign is tested before the cast, since -1 would turn into the largest u64. The loop
        // goes on after a match, so several entries for one pass act in list order.
        if (e.pass < 0 || static_cast<u64>(e.pass) != pass) continue;
        std::fprintf(stderr, "test: pass %lld: %s\n", static_cast<long long>(pass), e.name.c_str());
        const test_event event = test_event_of(e.name);
        switch (event) {
        case test_event::sleep:
            // The pacing sees a 60 s gap in this pass, as after the computer slept.
            // Unsigned arithmetic: the difference comes out right even below 60 s.
            t.last_pass_ns -= 60'000'000'000ull;
            break;
        case test_event::stall:
            // Without an audio stream, stall and unstall leave just their log line.
            if (t.audio) SDL_PauseAudioStreamDevice(t.audio);
            break;
        case test_event::unstall:
            if (t.audio) SDL_ResumeAudioStreamDevice(t.audio);
            break;
        case test_event::reset:
        case test_event::targets: {
            SDL_Event reset{};
            reset.type = event == test_event::reset ? SDL_EVENT_RENDER_DEVICE_RESET : SDL_EVENT_RENDER_TARGETS_RESET;
            // SDL copies the event into its queue, so the local may go out of scope. The renderer
            // itself isn't reset; the event loop just receives the message.
            SDL_PushEvent(&reset);
            break;
        }
        case test_event::key: push_key_down(t.window, menu_key_scancode(e.name)); break;
        // A name of no key presses nothing: a key of no code could still be
        // taken by a binding capture waiting for any key.
        case test_event::unknown: break;
        }
    }
}

} // namespace

void scripted_input(const start_switches& s, u64 pass, const scripted_targets& t) {
    press_menu_key(s.menu_keys, pass, t.window);
    events_at_pass(s.events_at, pass, t);
    test_stick_pass(t.controls, s.vjoy_list, static_cast<s64>(pass));
}

void test_window_steps(const start_switches& s, u64 pass, SDL_Window* window, int window_scale, float aspect) {
    if (!window) return;
    // The switch counts passes from 1: an at of 5 acts in pass 4, and 0 or less means no resize.
    if (const std::optional<resize_switch>& r = s.resize; r && r->at > 0 && static_cast<u64>(r->at - 1) == pass) {
        SDL_SetWindowSize(window, r->w, r->h);
        if (r->placed) SDL_SetWindowPosition(window, r->x, r->y);
        // Window requests can take effect later on some platforms; waiting here lets the log line
        // below read the settled size and position.
        SDL_SyncWindow(window);
    }
    if (s.window_log && window_log_due(pass)) {
        int w = 0, h = 0, x = 0, y = 0;
        SDL_GetWindowSizeInPixels(window, &w, &h);
        SDL_GetWindowPosition(window, &x, &y);
        std::fprintf(stderr, "test: pass %lld: the window %d x %d pixels at %d, %d, window_scale %d, the picture %.4f wide\n",
                     static_cast<long long>(pass + 1), w, h, x, y, window_scale, static_cast<double>(aspect));
    }
}

void test_load_wait(pass_clock& clock, const std::array<double, 2>& load, u64 loop_start_ns, int frames, int scale) {
    const auto [a, seconds] = load;
    if (!(a > 0) || frames <= 0) return;
    if (static_cast<double>(clock.now_ns() - loop_start_ns) >= seconds * 1e9) return;
    // With a = 2, 2 frames and scale 6 the wait is 2 * 2 * 36 / 9 = 16 ms.
    busy_wait(clock, test_load_ms(a, frames, scale));
}
