#pragma once
// Typed text on the online pages (the player's name, a room's name, a room
// code, an address): the field's state, the characters each kind of field
// takes and shows as keys, adding, removing and pasting, the page's event
// hook that turns keys, typed text and pad buttons into edits, the on-screen
// keyboard a pad player types with, and a row of letter boxes.
//
// A text-entry page's rows are its on-screen keys in the order of the key
// string, then DELETE, then OK on the pages that have it, so that the menu's
// own selection, pad moves and clicks work on the keyboard; its event hook
// sees typing first. Main thread only.

#include <SDL3/SDL_events.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "host/menu/menu_page.h"

class game_menu;

namespace online_menu {

/// A text field's state, shared by its page's rows, event hook and screen.
struct Entry {
    std::string text;     ///< only characters of the field's alphabet, upper case, at most its maximum
    std::string problem;  ///< the line under the field after OK refused the text; empty none
};

/// The player name's on-screen keys (no space, no question mark).
extern const std::string name_keys;
/// The room name's on-screen keys (no space, no question mark).
extern const std::string room_name_keys;
/// An address's typing alphabet and on-screen keys (upper case; stored lower case).
extern const std::string address_keys;

/// One kind of field: what it takes, what it shows as keys and how.
struct entry_field {
    const std::string& letters;  ///< the typing alphabet
    const std::string& keys;     ///< the on-screen keys, in keyboard order
    std::size_t max;             ///< the most characters
    std::size_t per_row;         ///< keys a keyboard row
    bool ok_key;                 ///< the keyboard ends in OK
    const char* kind;            ///< the keyboard's class: "name" or "code"
};

// text_entry.cpp

/// The player's name: 10 characters.
const entry_field& name_field();
/// A room's name: 16 characters.
const entry_field& room_name_field();
/// A room code: 6 characters, no OK key.
const entry_field& code_field();
/// An address to join: 64 characters.
const entry_field& address_field();

/// Appends each byte, upper-cased, that the alphabet holds while the text is
/// shorter than max; the rest are skipped. True (and the problem cleared) when
/// one was added.
bool entry_insert(Entry& entry, const std::string& allowed, std::size_t max, const char* data, std::size_t n);
/// Adds the clipboard's text through entry_insert; a program link of this
/// game goes to the menu's link_pasted instead, the field untouched (true).
bool entry_paste(game_menu& menu, Entry& entry, const std::string& allowed, std::size_t max);
/// Backspace and the pad's X: the last character removed, the problem cleared.
void entry_remove(Entry& entry);
/// The text-entry page's event hook: typed text, Backspace (with repeats),
/// Enter, Escape, Ctrl or GUI+V, letters and digits of the key that turned
/// text input on, and the pad's B, X, Y and Start. True: consumed.
bool entry_event(game_menu& menu, Entry& entry, const std::string& allowed, std::size_t max, const SDL_Event& event,
                 const std::function<void()>& ok, const std::function<void()>& back,
                 const std::function<void()>& changed);
/// The on-screen keyboard: rows of keys per_row wide, DELETE and OK after the
/// last key when there is room, else on a row of their own.
std::string keyboard_markup(const std::string& keys, std::size_t per_row, int selected, bool with_ok,
                            const std::string& kind);
/// A row of count letter boxes showing text: variant "nm" (a name), "big" or
/// none; a caret in the box after the text; a dash before the fourth box.
std::string letter_boxes(const std::string& text, std::size_t count, const std::string& variant, bool caret,
                         bool dash, const std::string& filled);

/// What a text-entry page needs beside its field.
struct entry_page_parts {
    std::string title;
    std::function<void()> ok;       ///< OK, Enter, the pad's Start
    std::function<void()> changed;  ///< after typing or pasting added text
    bool delete_clears = false;     ///< the DELETE key also clears the problem line
    /// The screen for the field's state, the selected row and the pad flag.
    std::function<std::string(const Entry&, int, bool)> screen;
};

/// A text-entry page on the entry: its key rows, DELETE and OK, start row 0,
/// text input on, the event hook (back: one page back) and the screen.
menu_page entry_page(const entry_field& field, const std::shared_ptr<Entry>& entry, game_menu& menu,
                     entry_page_parts parts);

}  // namespace online_menu
