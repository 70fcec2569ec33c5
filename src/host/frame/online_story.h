#pragma once
// The online tests' timed story (QK1_TEST_STORY_AT): entries whose time has
// come are acted on in list order, each once. Times count from the start, for
// "match:" entries from the moment an online match came on screen, for "over:"
// entries from the moment it left the screen, and for "room:" entries from the
// moment this program was first in a room: moments a test can't foresee.
// A "shows:words" entry holds the entries after it in its list until the open
// page shows the words; they count from that moment. A step that needs a page
// or a lobby's answer then waits for it, however slow the program is.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/types.h"
#include "host/menu/menu_page.h"
#include "host/startup/start_switches.h"

class game_menu;

/// What one story entry asks of the frame loop.
struct story_action {
    enum kind_t { none, open, close, shot, text, key, pad, clip, paste, leave, leaveline, joinline, closeroom, readyon,
                  readyoff, page } kind = none;
    /// shot: the file's name; text: the text; key: the key's name; pad: the
    /// button's (a, b, x, y, start, up, down, left, right); clip: the text put on the clipboard
    std::string arg;
};

/// The gamepad button a story's name stands for; SDL_GAMEPAD_BUTTON_INVALID for another name.
int story_pad_button(const std::string& name);

/// A page's text as a player reads it: its title, then its screen's words (tags
/// dropped, entities read, each text piece followed by one space) or its rows' labels.
std::string story_page_text(const menu_page& page, int selected, bool pad);

/// The open page as a story's "page" entry prints it; "none" when no page is shown.
std::string story_page_now(const game_menu* menu);

/// The action of an entry's text; unknown texts (and a shot whose name is
/// not a plain file name) do nothing.
story_action story_action_of(const std::string& text);

/// Moves the entries whose text begins with the prefix ("match:", "over:",
/// "room:") out of the list, in order and without that prefix: they count from
/// that moment.
std::vector<story_entry> take_story_from(std::vector<story_entry>& list, std::string_view prefix);

/// Moves the entries due at now_ms out of the list, in list order, up to its
/// first "shows:" entry: the entries after that one wait for its page.
std::vector<story_entry> take_due_story(std::vector<story_entry>& list, u64 now_ms);

/// The words a "shows:" entry waits for; none for another entry.
std::optional<std::string_view> story_shows_words(std::string_view text);
