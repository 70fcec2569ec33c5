#pragma once
// Whether the window took the keyboard. A window started from a terminal or a
// launcher may open behind it: for the first passes the loop raises it now and
// then until it has the keyboard, and says once whose the keyboard is, so that
// a player (or a log) knows why the keys do nothing.

#include <functional>

#include "core/common/types.h"

class keyboard_focus {
public:
    /// Passes the check runs for.
    static constexpr int passes = 600;
    /// Passes between two raises of a window without the keyboard.
    static constexpr u64 raise_every = 30;

    // keyboard_focus.cpp

    /// One pass (never with QK_HIDDEN): focused, whether the window has the
    /// keyboard now; raise brings it to the front. Logs "keyboard: ours" the
    /// first time it has it, or "keyboard: not ours (click the window)" once
    /// when the check's passes run out without it.
    void pass(u64 pass_number, bool focused, const std::function<void()>& raise);
    /// The check still runs.
    bool running() const { return countdown_ > 0; }

private:
    int countdown_ = passes;
};
