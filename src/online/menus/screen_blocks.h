#pragma once
// What every full-screen page of the online menus is made of: the footer bar
// of key hints, the progress line of steps and the buttons. The class names
// and ids are a contract with /ui/screen.rml, which styles them.
//
// A screen is one `<div class="scr">`; the activity screens put a column
// `<div class="col">` inside it and the footer after the column. A button is a
// row of the page: its element carries the id "r" and the row's number, which
// is how the menu finds it for the arrows, the pad and the mouse.

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "tr/line.h"

namespace online_menu {

/// One hint of the footer bar.
struct footer_hint {
    const char* pad_key = nullptr;  ///< the pad button's label; null or empty: left out in pad mode
    const char* key = nullptr;      ///< the keyboard key's label; null or empty: left out otherwise
    tr::line text;                  ///< what the key does
};

/// A step's state on the progress line.
enum step_state : int { step_waiting = 0, step_now = 1, step_done = 2, step_bad = 3 };

/// One step of a progress line.
struct step {
    std::string text;  ///< already translated
    int state = step_waiting;
};

// screen_blocks.cpp

/// The footer bar: for each hint the pad label (pad) or the key label, and its text.
std::string footer(bool pad, std::initializer_list<footer_hint> hints);
/// The progress line: the steps in order, joined by connectors.
std::string steps_markup(const std::vector<step>& steps);
/// A button for a row: nothing when the row is negative.
std::string button(int row, int selected, const std::string& label);
/// A plain activity screen: the title (its classes after "title"), a status
/// line (its classes after "status"; none when empty), the problem line when
/// it is not empty, the buttons of the rows given (negative rows left out),
/// and the footer: select, then the back hint.
std::string plain_screen(const std::string& title_classes, const std::string& title,
                         const std::string& status_classes, const std::string& status, const std::string& problem,
                         std::initializer_list<std::pair<int, std::string>> buttons, tr::text back_hint, int selected,
                         bool pad);
/// The text escaped, with each space that follows a space kept as a no-break
/// space, so that a run of spaces shows as typed.
std::string spaced_text(const std::string& text);

/// "On" or "Off" in the player's language.
std::string on_off(bool on);

}  // namespace online_menu
