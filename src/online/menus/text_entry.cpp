/*
 * Turns typing, pasting, pad buttons and on-screen keys into edits of one shared Entry, and draws
 * the keyboard and letter boxes. entry_page ties it together: its rows edit the entry when
 * activated, its event hook passes input to entry_event, and its screen function draws from the
 * same entry. Characters are added only through entry_insert, which keeps the text within the
 * alphabet and the maximum. Row numbers are shared knowledge between entry_page and
 * keyboard_markup: keys from 0, then DELETE, then OK.
 */
#include "online/menus/text_entry.h"

#include <SDL3/SDL.h>

#include "host/menu/game_menu.h"
#include "core/common/links.h"
#include "online/lobby_texts.h"
#include "tr/lookup.h"

namespace online_menu {

const std::string name_keys = "ABCDEFGHIJKLMNOPQRSTUVWXYZ!.0123456789-";
const std::string room_name_keys = "ABCDEFGHIJKLMNOPQRSTUVWXYZ!.0123456789-'";
const std::string address_keys = "0123456789.:ABCDEFGHIJKLMNOPQRSTUVWXYZ-[]";

namespace {

// Changes ASCII letters only, whatever the locale; other bytes, including those of multi-byte
// characters, pass through unchanged to the alphabet test.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

/// The text (white space at its ends left out) when it is a program link of
/// this game; empty otherwise.
std::string pasted_link(const char* data, std::size_t n) {
    // Both loops stop where first meets last, so text of nothing but white space ends up empty. A
    // link with one space before it and a line break after it loses just those two bytes.
    std::size_t first = 0, last = n;
    while (first < last && is_space(data[first])) ++first;
    while (last > first && is_space(data[last - 1])) --last;
    const std::string text(data + first, last - first);
    links::target t;
    return links::is_link(text) && links::parse(text, t) ? text : std::string();
}

}  // namespace

// The field is a static, so it lives until the program ends. That matters because entry_page's
// closures keep a reference to its letters rather than a copy.
const entry_field& name_field() {
    static const entry_field f{name_letters, name_keys, 10, 14, true, "name"};
    return f;
}

const entry_field& room_name_field() {
    static const entry_field f{room_name_letters, room_name_keys, 16, 14, true, "name"};
    return f;
}

const entry_field& code_field() {
    static const entry_field f{code_letters, code_letters, 6, 11, false, "code"};
    return f;
}

const entry_field& address_field() {
    static const entry_field f{address_keys, address_keys, 64, 14, true, "name"};
    return f;
}

bool entry_insert(Entry& entry, const std::string& allowed, std::size_t max, const char* data, std::size_t n) {
    bool added = false;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = upper(data[i]);
        // A refused byte is skipped and the loop goes on, so with address_keys "a_b" adds "AB".
        // Once the text is full nothing more is added.
        if (entry.text.size() < max && allowed.find(c) != std::string::npos) {
            entry.text += c;
            added = true;
        }
    }
    if (added) entry.problem.clear();
    return added;
}

// True means only that a link was found, even if link_pasted is not set. False covers the rest: no
// clipboard text, text without an allowed character, and text that was added.
bool entry_paste(game_menu& menu, Entry& entry, const std::string& allowed, std::size_t max) {
    char* clip = SDL_GetClipboardText();
    if (!clip) return false;
    const std::size_t n = SDL_strlen(clip);
    // A link does what it says (watch or join) whatever field it lands in;
    // its code alone in a code field would join a match meant to be watched.
    // A clipboard far longer than a link is none, and is not copied to see.
    const std::string link = n <= 4 * links::max_link ? pasted_link(clip, n) : std::string();
    if (!link.empty()) {
        // The link is a copy of its own, so the clipboard buffer can be freed before the callback
        // runs.
        SDL_free(clip);
        if (menu.link_pasted) menu.link_pasted(link);
        return true;
    }
    // Only as much as the field still holds is looked at.
    std::size_t i = 0;
    // A full field is noticed between chunks: 10000 bytes go in as 4096, 4096 and 1808, and the
    // loop ends early once the maximum is reached.
    while (i < n && entry.text.size() < max) {
        const std::size_t chunk = std::min<std::size_t>(n - i, 4096);
        entry_insert(entry, allowed, max, clip + i, chunk);
        i += chunk;
    }
    SDL_free(clip);
    return false;
}

void entry_remove(Entry& entry) {
    if (!entry.text.empty()) entry.text.pop_back();
    // The problem goes even when there was nothing to remove.
    entry.problem.clear();
}

bool entry_event(game_menu& menu, Entry& entry, const std::string& allowed, std::size_t max, const SDL_Event& event,
                 const std::function<void()>& ok, const std::function<void()>& back,
                 const std::function<void()>& changed) {
    const auto typed = [&](const char* data, std::size_t n) {
        // changed runs only when a character was really added, so refused typing does not trigger
        // it.
        if (entry_insert(entry, allowed, max, data, n) && changed) changed();
    };
    switch (event.type) {
    case SDL_EVENT_TEXT_INPUT: {
        const char* text = event.text.text ? event.text.text : "";
        typed(text, SDL_strlen(text));
        return true;
    }
    case SDL_EVENT_KEY_DOWN: {
        const SDL_KeyboardEvent& k = event.key;
        // Tested before the repeat check below, so that holding Backspace keeps deleting while a
        // held Enter or Escape acts once.
        if (k.scancode == SDL_SCANCODE_BACKSPACE) {
            entry_remove(entry);
            return true;
        }
        if (k.repeat) return true;
        if (k.scancode == SDL_SCANCODE_RETURN || k.scancode == SDL_SCANCODE_KP_ENTER) {
            if (ok) ok();
            return true;
        }
        if (k.scancode == SDL_SCANCODE_ESCAPE) {
            if (back) back();
            return true;
        }
        const bool command = (k.mod & (SDL_KMOD_CTRL | SDL_KMOD_GUI)) != 0;
        // Must come before the letter test and the printable range, which would otherwise leave
        // the shortcut to the menu.
        if (k.scancode == SDL_SCANCODE_V && command) {
            if (!entry_paste(menu, entry, allowed, max) && changed) changed();
            return true;
        }
        const SDL_Keycode key = k.key;
        const bool letter_or_digit = (key >= SDLK_A && key <= SDLK_Z) || (key >= SDLK_0 && key <= SDLK_9);
        if (letter_or_digit && menu.text_started && (k.mod & (SDL_KMOD_SHIFT | SDL_KMOD_CTRL | SDL_KMOD_GUI)) == 0) {
            // The press that turned text input on brings no text event: its
            // letter or digit comes from the key code.
            const char c = static_cast<char>(key);
            typed(&c, 1);
            return true;
        }
        // Printable keys arrive as text events; Ctrl and GUI shortcuts go to the menu.
        if (key >= 32 && key <= 126) return !command;
        // Arrows and other keys outside 32 to 126 are left to the menu, which moves the selection
        // over the on-screen keys.
        return false;
    }
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
        switch (event.gbutton.button) {
        case SDL_GAMEPAD_BUTTON_EAST:
            if (back) back();
            return true;
        case SDL_GAMEPAD_BUTTON_WEST: entry_remove(entry); return true;
        case SDL_GAMEPAD_BUTTON_NORTH:
            if (!entry_paste(menu, entry, allowed, max) && changed) changed();
            return true;
        case SDL_GAMEPAD_BUTTON_START:
            if (ok) ok();
            return true;
        // Buttons not named here go on to the menu, so it can still move the selection and press
        // the selected key.
        default: return false;
        }
    default: return false;
    }
}

std::string keyboard_markup(const std::string& keys, std::size_t per_row, int selected, bool with_ok,
                            const std::string& kind) {
    const std::size_t n = keys.size();
    std::string out = "<div class=\"kb " + kind + "\">";
    // Keeps the division below from dividing by zero.
    if (per_row == 0) per_row = 1;
    // Rounds up with DELETE counted as two keys wide and OK as one. The 39 name keys at 14 a row
    // need 42 places, exactly 3 rows; the 40 room name keys need 43, so a fourth row holds DELETE
    // and OK alone.
    const std::size_t rows = (per_row + n + 1 + (with_ok ? 1 : 0)) / per_row;
    std::size_t i = 0;
    for (std::size_t r = 1; r <= rows; ++r) {
        out += "<div class=\"kbrow\">";
        for (std::size_t k = 0; k < per_row && i < n; ++k, ++i)
            out += "<div " + game_menu::row_attrs(static_cast<int>(i), selected, "k") + ">" +
                   game_menu::escape(std::string(1, keys[i])) + "</div>";
        if (r == rows) {
            // DELETE is row n and OK row n + 1, the order in which entry_page adds them; if the
            // two differ, a click acts on the wrong key.
            out += "<div " + game_menu::row_attrs(static_cast<int>(n), selected, "k wide") + ">" +
                   game_menu::escape(tr::get(tr::KEY_DELETE)) + "</div>";
            if (with_ok)
                out += "<div " + game_menu::row_attrs(static_cast<int>(n + 1), selected, "k ok") + ">" +
                       game_menu::escape(tr::get(tr::KEY_OK)) + "</div>";
        }
        out += "</div>";
    }
    return out + "</div>";
}

std::string letter_boxes(const std::string& text, std::size_t count, const std::string& variant, bool caret,
                         bool dash, const std::string& filled) {
    std::string out = std::string("<div class=\"codes") + (variant == "nm" ? " name" : "") + "\">";
    // Text beyond count is not drawn, and a full text shows no caret. With "AB", six boxes, caret
    // and dash, boxes 0 and 1 are filled, box 2 has the caret, and the dash stands before box 3.
    for (std::size_t i = 0; i < count; ++i) {
        if (i == 3 && dash) out += std::string("<div class=\"dash") + (variant == "big" ? " y" : "") + "\"></div>";
        std::string classes = variant.empty() ? "box" : "box " + variant;
        std::string content;
        if (i < text.size()) {
            if (!filled.empty()) classes += " " + filled;
            content = game_menu::escape(std::string(1, text[i]));
        } else if (i == text.size() && caret) {
            classes += " on";
            content = "<div class=\"caret\"></div>";
        }
        out += "<div class=\"" + classes + "\">" + content + "</div>";
    }
    return out + "</div>";
}

menu_page entry_page(const entry_field& field, const std::shared_ptr<Entry>& entry, game_menu& menu,
                     entry_page_parts parts) {
    menu_page page;
    page.title = std::move(parts.title);
    const std::string& letters = field.letters;
    const std::size_t max = field.max;
    for (const char key : field.keys) {
        menu_item row;
        row.label = std::string(1, key);
        // The key is captured by value because the loop variable ends with each turn, while the
        // shared pointer keeps the entry alive as long as the row.
        row.activate = [entry, &letters, max, key] { entry_insert(*entry, letters, max, &key, 1); };
        page.rows.push_back(std::move(row));
    }
    menu_item del;
    del.label = tr::get(tr::KEY_DELETE);
    del.activate = [entry, clears = parts.delete_clears] {
        if (!entry->text.empty()) entry->text.pop_back();
        // Unlike Backspace, which goes through entry_remove, this key leaves the problem line
        // standing unless the page asked for it to be cleared.
        if (clears) entry->problem.clear();
    };
    page.rows.push_back(std::move(del));
    if (field.ok_key) {
        menu_item ok;
        ok.label = tr::get(tr::KEY_OK);
        // Copied, not moved: the event hook below needs the same function for Enter and Start.
        ok.activate = parts.ok;
        page.rows.push_back(std::move(ok));
    }
    page.start_row = 0;
    page.text_input = true;
    game_menu* m = &menu;
    page.on_event = [m, entry, &letters, max, ok = parts.ok, changed = parts.changed](const SDL_Event& e) {
        return entry_event(*m, *entry, letters, max, e, ok, [m] { m->back(); }, changed);
    };
    // Moves the screen function out of parts, which is safe this late because nothing after it
    // reads parts. It must hold a function, as it is called without a test.
    page.screen = [entry, screen = std::move(parts.screen)](int selected, bool pad) {
        return screen(*entry, selected, pad);
    };
    return page;
}

}  // namespace online_menu
