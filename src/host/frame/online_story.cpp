/*
 * Plays a test's script inside the online pass. Each call moves the entries whose time has come
 * from four lists into one shared queue, then takes a single entry off its front, parses its text
 * into an action and carries it out. Keys, pad buttons, text and paste go onto SDL's event queue,
 * room moves call the online client directly, and a shot just leaves a name in the loop's state.
 * Each list counts from its own moment and rests while that moment is negative.
 */
#include "host/frame/online_story.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <utility>

#include "host/frame/menu_keys.h"
#include "host/frame/pass_clock.h"
#include "host/menu/game_menu.h"
#include "host/online/online_play.h"
#include "online/online.h"
#include "online/room2.h"

namespace {

/// Letters, digits, '_' and '-' only: the name becomes part of a path under build/.
bool plain_file_name(const std::string& name) {
    // An empty name is refused here because the loop below would let it through. "lobby_1" passes;
    // "a.b" and "a/b" don't.
    if (name.empty()) return false;
    for (const char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
            return false;
    return true;
}

}  // namespace

// Fixed words must match whole and in lower case, while the prefixed forms carry an argument. A
// "shows:" text gives none here, as it is a wait that story() handles before an entry reaches this
// parser.
story_action story_action_of(const std::string& text) {
    if (text == "open") return {story_action::open, {}};
    if (text == "close") return {story_action::close, {}};
    // A room member's own moves.
    static const std::pair<const char*, story_action::kind_t> room_moves[] = {
        {"leave", story_action::leave},         {"leaveline", story_action::leaveline},
        {"joinline", story_action::joinline},   {"closeroom", story_action::closeroom},
        {"readyon", story_action::readyon},     {"readyoff", story_action::readyoff},
    };
    for (const auto& [word, kind] : room_moves)
        if (text == word) return {kind, {}};
    // Returns what follows the prefix, or null when the text doesn't begin with it. "key:up" gives
    // "up"; "text:" alone gives an empty string, not null, so it still counts as a text action.
    // The pointer leads into text and is good as long as text is.
    const auto after = [&](const char* prefix) -> const char* {
        const std::size_t n = std::char_traits<char>::length(prefix);
        return text.compare(0, n, prefix) == 0 ? text.c_str() + n : nullptr;
    };
    if (const char* name = after("shot:")) {
        if (plain_file_name(name)) return {story_action::shot, name};
        return {};
    }
    if (const char* t = after("text:")) return {story_action::text, t};
    if (const char* k = after("key:")) return {story_action::key, k};
    if (const char* b = after("pad:")) {
        // The button's name is checked here, so the cast to Uint8 in story() doesn't meet the
        // invalid value. A key's name is passed on unchecked and looked up when it is pressed.
        if (story_pad_button(b) != SDL_GAMEPAD_BUTTON_INVALID) return {story_action::pad, b};
        return {};
    }
    if (const char* t = after("clip:")) return {story_action::clip, t};
    if (text == "paste") return {story_action::paste, {}};
    if (text == "page") return {story_action::page, {}};
    return {};
}

std::string story_page_text(const menu_page& page, int selected, bool pad) {
    std::string out = page.title + ":";
    // A page without a screen function is read from its rows: title "Room" with rows "Join" and
    // "Back" gives "Room: Join; Back;".
    if (!page.screen) {
        for (const menu_item& row : page.rows) out += " " + row.label + ";";
        return out;
    }
    static const std::pair<std::string_view, char> entities[] = {
        {"&nbsp;", ' '}, {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}};
    const std::string markup = page.screen(selected, pad);
    std::string piece;
    // Writes the collected piece with one space before it and starts a new one. Pieces that are
    // empty or all spaces, such as the gaps between tags, are dropped. "<p>A &amp; B</p><b>C</b>"
    // adds " A & B C".
    const auto end_piece = [&] {
        if (piece.find_first_not_of(' ') != std::string::npos) out += " " + piece;
        piece.clear();
    };
    for (std::size_t i = 0; i < markup.size();) {
        if (markup[i] == '<') {
            end_piece();
            const std::size_t close = markup.find('>', i);
            // A tag that is never closed swallows the rest of the markup, which also ends the
            // loop.
            i = close == std::string::npos ? markup.size() : close + 1;
            continue;
        }
        bool entity = false;
        for (const auto& [name, c] : entities)
            if (markup.compare(i, name.size(), name) == 0) {
                piece += c;
                // The index jumps past the whole entity, so the decoded character isn't read
                // again: "&amp;lt;" becomes the text "&lt;", and a decoded '<' doesn't open a tag.
                i += name.size();
                entity = true;
                break;
            }
        // An '&' that begins none of the listed entities is copied as it stands.
        if (!entity) piece += markup[i++];
    }
    end_piece();
    return out;
}

// The letters go by position: "a" is the bottom face button whatever the pad prints on it.
int story_pad_button(const std::string& name) {
    static const struct {
        const char* name;
        SDL_GamepadButton button;
    } buttons[] = {{"a", SDL_GAMEPAD_BUTTON_SOUTH},       {"b", SDL_GAMEPAD_BUTTON_EAST},
                   {"x", SDL_GAMEPAD_BUTTON_WEST},        {"y", SDL_GAMEPAD_BUTTON_NORTH},
                   {"start", SDL_GAMEPAD_BUTTON_START},   {"up", SDL_GAMEPAD_BUTTON_DPAD_UP},
                   {"down", SDL_GAMEPAD_BUTTON_DPAD_DOWN}, {"left", SDL_GAMEPAD_BUTTON_DPAD_LEFT},
                   {"right", SDL_GAMEPAD_BUTTON_DPAD_RIGHT}};
    for (const auto& b : buttons)
        if (name == b.name) return b.button;
    return SDL_GAMEPAD_BUTTON_INVALID;
}

// Splits the list in one walk, so both halves keep their order. The times stay as written: {5000,
// "match:key:up"} comes out as {5000, "key:up"}, and the caller decides which moment the 5000
// counts from.
std::vector<story_entry> take_story_from(std::vector<story_entry>& list, std::string_view prefix) {
    std::vector<story_entry> matched;
    std::vector<story_entry> rest;
    for (story_entry& e : list) {
        if (e.text.starts_with(prefix)) matched.push_back({e.ms, e.text.substr(prefix.size())});
        else rest.push_back(std::move(e));
    }
    list = std::move(rest);
    return matched;
}

std::vector<story_entry> take_due_story(std::vector<story_entry>& list, u64 now_ms) {
    std::vector<story_entry> due;
    std::vector<story_entry> later;
    bool held = false;
    for (story_entry& e : list) {
        // Once set, held stays set, so the "shows:" entry and all after it stay in the list
        // whatever their times. With entries at 1000, "shows:" at 2000 and 1500, a call at 3000
        // takes just the first. An entry not yet due holds nothing back: of 5000 and 1000, a call
        // at 2000 takes the second. The text must be read before the next statement moves the
        // entry away.
        held = held || story_shows_words(e.text).has_value();
        (!held && e.ms <= now_ms ? due : later).push_back(std::move(e));
    }
    list = std::move(later);
    return due;
}

// The result is a view into the caller's text, so it must be used before that entry is moved or
// erased. "shows:" alone gives empty words, which any page contains.
std::optional<std::string_view> story_shows_words(std::string_view text) {
    constexpr std::string_view prefix = "shows:";
    if (!text.starts_with(prefix)) return std::nullopt;
    return text.substr(prefix.size());
}

std::string story_page_now(const game_menu* menu) {
    if (menu && menu->shown && !menu->stack.empty())
        return story_page_text(menu->stack.back(), menu->selected, menu->pad_mode);
    return "none";
}

void online_play::story(const online_scene& x) {
    online_loop_state& l = loop;
    if (!l.story_read) {
        // The switch is taken once. Each call below removes its prefix's entries from l.story, so
        // what is left there counts from the start.
        l.story_read = true;
        l.story = story_switch();
        l.match_story = take_story_from(l.story, "match:");
        l.over_story = take_story_from(l.story, "over:");
        l.room_story = take_story_from(l.story, "room:");
    }
    const u64 now_ms = x.clock.now_ns() / 1000000;
    // Each entry due with the prefix it was written with, for the log line.
    std::deque<std::pair<story_entry, const char*>>& due = l.story_due;
    if (l.match_story_from < 0 && l.hud.match_on) l.match_story_from = static_cast<s64>(now_ms);
    // Before the first match no match is on screen either, so the "over:" time also needs the
    // match to have begun. These moments are set while still negative, so a second match or room
    // doesn't restart them.
    if (l.over_story_from < 0 && l.match_story_from >= 0 && !l.hud.match_on) l.over_story_from = static_cast<s64>(now_ms);
    if (l.room_story_from < 0 && x.online && x.online->room2->member && !x.online->room2->member->mid.empty())
        l.room_story_from = static_cast<s64>(now_ms);
    const auto take_from = [&](std::vector<story_entry>& list, s64& from, const char* prefix) {
        if (from < 0) return;
        // A "shows:" entry at the list's head, its time come and every entry taken
        // before it acted: the entries after it count from the pass whose page shows its words.
        if (!list.empty() && due.empty() && list.front().ms <= now_ms - static_cast<u64>(from))
            if (const std::optional<std::string_view> words = story_shows_words(list.front().text)) {
                // The words point into the list's first entry, so they are searched for and logged
                // before the erase.
                if (story_page_now(x.menu).find(*words) == std::string::npos) return;
                std::fprintf(stderr, "(test) story at %.1f s: %s%s (shown at %.1f s)\n",
                             static_cast<double>(list.front().ms) / 1000.0, prefix, list.front().text.c_str(),
                             static_cast<double>(now_ms) / 1000.0);
                list.erase(list.begin());
                // The wait becomes the list's new zero. With from at 10000, a "shows:" at 2000 is
                // looked for from 12000; if its page shows at 15000, a following entry at 500
                // falls due at 15500, not 10500.
                from = static_cast<s64>(now_ms);
            }
        for (story_entry& e : take_due_story(list, now_ms - static_cast<u64>(from))) due.emplace_back(std::move(e), prefix);
    };
    // Entries that fall due in the same pass are queued in this order of lists. The queue is
    // shared, so a "shows:" in one list also waits for queued entries of the others.
    take_from(l.story, l.story_from, "");
    take_from(l.match_story, l.match_story_from, "match:");
    take_from(l.over_story, l.over_story_from, "over:");
    take_from(l.room_story, l.room_story_from, "room:");
    // One entry a pass: a key it pushes is taken by this pass's events, so the
    // next entry (a page read, a shot) sees what it did, however long a pass takes.
    if (due.empty()) return;
    // The entry is moved into a local copy before the pop, which destroys the queue's own.
    const auto [e, prefix] = std::move(due.front());
    due.pop_front();
    std::fprintf(stderr, "(test) story at %.1f s: %s%s\n", static_cast<double>(e.ms) / 1000.0, prefix, e.text.c_str());
    const story_action a = story_action_of(e.text);
    switch (a.kind) {
    case story_action::open: open_page(x); break;
    case story_action::close:
        if (x.menu && x.menu->shown) x.menu->close();
        break;
    case story_action::shot: l.pending_shot = "story_" + a.arg; break;
    case story_action::text: {
        // The event holds a pointer to the text: it is kept for the rest of the run.
        const std::string& kept = l.story_texts.emplace_back(a.arg);
        SDL_Event ev{};
        ev.type = SDL_EVENT_TEXT_INPUT;
        ev.text.windowID = x.window ? SDL_GetWindowID(x.window) : 0;
        ev.text.text = kept.c_str();
        SDL_PushEvent(&ev);
        break;
    }
    case story_action::key:
        if (const SDL_Scancode code = menu_key_scancode(a.arg); code != SDL_SCANCODE_UNKNOWN)
            push_key_down(x.window, code);
        break;
    case story_action::pad: {
        // A press as a pad would send it; the menu needs no pad plugged in.
        SDL_Event ev{};
        ev.type = SDL_EVENT_GAMEPAD_BUTTON_DOWN;
        ev.gbutton.button = static_cast<Uint8>(story_pad_button(a.arg));
        ev.gbutton.down = true;
        SDL_PushEvent(&ev);
        break;
    }
    case story_action::clip: SDL_SetClipboardText(a.arg.c_str()); break;
    case story_action::paste: {
        SDL_Event ev{};
        // Paste is Ctrl+V as a key event, not a text event: whoever handles it reads the
        // clipboard, which an earlier "clip:" entry can fill.
        ev.type = SDL_EVENT_KEY_DOWN;
        ev.key.windowID = x.window ? SDL_GetWindowID(x.window) : 0;
        ev.key.scancode = SDL_SCANCODE_V;
        ev.key.key = SDLK_V;
        ev.key.mod = SDL_KMOD_LCTRL;
        ev.key.down = true;
        SDL_PushEvent(&ev);
        break;
    }
    case story_action::page:
        // What the open page shows, for a test to read (a room's code, a match's figures).
        std::fprintf(stderr, "test: page: %s\n", story_page_now(x.menu).c_str());
        break;
    // A room's moves, as the room page's rows make them.
    case story_action::leave: x.online->room2_leave(false); break;
    case story_action::leaveline: x.online->room2_line(false); break;
    case story_action::joinline: x.online->room2_line(true); break;
    case story_action::closeroom: x.online->room2_close(); break;
    case story_action::readyon: x.online->room2_set_ready(true, ""); break;
    case story_action::readyoff: x.online->room2_set_ready(false, ""); break;
    case story_action::none: break;
    }
}
