/*
 * Raises an unfocused window on pass numbers divisible by 30 until focus arrives or the countdown
 * ends; at zero, later passes return at once.
 */
#include "host/frame/keyboard_focus.h"

#include <cstdio>

void keyboard_focus::pass(u64 pass_number, bool focused, const std::function<void()>& raise) {
    if (countdown_ <= 0) return;
    if (focused) {
        countdown_ = 0;
        std::fprintf(stderr, "keyboard: %s\n", "ours");
        return;
    }
    if (--countdown_ == 0) {
        std::fprintf(stderr, "keyboard: %s\n", "not ours (click the window)");
        return;
    }
    if (pass_number % raise_every == 0 && raise) raise();
}
