/*
 * Asks for the player's name or room name on a text page and runs an action once a name is there.
 * Both pages share one builder, which takes the field, the setting to write, the cleaning function
 * and the screen as arguments. The typed text lives in a shared Entry that the OK handler and the
 * screen work on, and the settings change only when OK accepts the cleaned text. An action that
 * needs a name goes through with_name, which either runs it directly or hands it to the name page.
 */
#include "online/menus/name_pages.h"

#include <memory>
#include <utility>

#include "host/menu/game_menu.h"
#include "online/lobby_texts.h"
#include "online/menus/screen_blocks.h"
#include "online/menus/text_entry.h"
#include "online/online_settings.h"
#include "tr/lookup.h"

namespace online_menu {

namespace {

/// The text pages' footer; ok is what Enter and the pad's Start do.
std::string entry_footer(bool pad, tr::text ok) {
    // The pad's list has one entry more, because letters are typed there with a button on the
    // on-screen keyboard.
    if (pad)
        return footer(true, {{"A", nullptr, tr::line(tr::HINT_TYPE)},
                             {"X", nullptr, tr::line(tr::HINT_DELETE)},
                             {"Start", nullptr, tr::line(ok)},
                             {"B", nullptr, tr::line(tr::HINT_CANCEL)}});
    return footer(false, {{nullptr, "Enter", tr::line(ok)},
                          {nullptr, "Backspace", tr::line(tr::HINT_DELETE)},
                          {nullptr, "Esc", tr::line(tr::HINT_CANCEL)}});
}

}  // namespace

std::string typing_part(const entry_field& field, tr::text letters, int selected, bool pad) {
    // The selection is a key of the on-screen keyboard, so it matters only for a pad; with a real
    // keyboard it is ignored.
    if (pad) return keyboard_markup(field.keys, field.per_row, selected, field.ok_key, field.kind);
    return "<div class=\"typed\"><div>" + game_menu::escape(tr::get(tr::JUST_TYPE_IT)) + "</div><div class=\"small\">" +
           spaced_text(tr::get(letters)) + "</div></div>";
}

std::string screen_end(const Entry& entry, bool pad, tr::text ok) {
    std::string out;
    if (!entry.problem.empty()) out += "<div class=\"problem\">" + game_menu::escape(entry.problem) + "</div>";
    // The first closing tag ends the column and the last one the screen, with the footer between
    // them. A screen that ends with this must have opened exactly those two elements and closed
    // everything inside them.
    return out + "</div>" + entry_footer(pad, ok) + "</div>";
}

namespace {

/// A page that asks for one of the player's names: OK stores the cleaned text
/// (one that cleans to nothing is refused with the problem line), calls
/// on_change, goes back, then runs then when it is set.
menu_page name_kind_page(const entry_field& field, std::string OnlineSettings::*setting, std::string initial,
                         tr::text title, std::string (*clean)(const std::string&), tr::text refusal,
                         std::string (*screen)(const Entry&, int, bool), OnlineSettings& settings, game_menu& menu,
                         std::function<void()> on_change, std::function<void()> then) {
    // Shared ownership keeps the text and the problem line alive for as long as the page's
    // handlers need them, and lets a refusal in OK show up in the next draw.
    auto entry = std::make_shared<Entry>();
    entry->text = std::move(initial);
    OnlineSettings* s = &settings;
    game_menu* m = &menu;
    entry_page_parts parts;
    parts.title = tr::get(title);
    parts.ok = [entry, s, m, setting, clean, refusal, on_change = std::move(on_change), then = std::move(then)] {
        const std::string name = clean(entry->text);
        // A refusal leaves the setting as it was and the page open, so the player can go on
        // typing.
        if (name.empty()) {
            entry->problem = tr::get(refusal);
            return;
        }
        // The member pointer decides which setting is written, name or room_name. It gets the
        // cleaned text, not what was typed.
        s->*setting = name;
        on_change();
        // The page is left before the follow-up runs. If that action opened a page first, this
        // step back would take away the new page and not the name page. on_change is called
        // unchecked and must be set, while the follow-up may be empty.
        m->back();
        if (then) then();
    };
    parts.screen = screen;
    return entry_page(field, entry, menu, std::move(parts));
}

}  // namespace

std::string default_room_name(const OnlineSettings& settings) {
    // The made-up name is returned but not stored, so it keeps following the player's name until a
    // room name is saved.
    if (!settings.room_name.empty()) return settings.room_name;
    // Cleaned as a whole: a long name leaves "'S ROOM" cut at the room name's length.
    return clean_room_name(settings.name + "'S ROOM");
}

menu_page name_page(OnlineSettings& settings, game_menu& menu, std::function<void()> on_change,
                    std::function<void()> then) {
    // The field starts with the stored name, which is empty for a player who has not chosen one.
    return name_kind_page(name_field(), &OnlineSettings::name, settings.name, tr::P_YOUR_NAME, clean_name,
                          tr::NAME_NEEDS, name_screen, settings, menu, std::move(on_change), std::move(then));
}

menu_page room_name_page(OnlineSettings& settings, game_menu& menu, std::function<void()> on_change) {
    return name_kind_page(room_name_field(), &OnlineSettings::room_name, default_room_name(settings), tr::P_ROOM_NAME,
                          clean_room_name, tr::ROOM_NAME_NEEDS, room_name_screen, settings, menu, std::move(on_change),
                          nullptr);
}

void with_name(OnlineSettings& settings, game_menu& menu, std::function<void()> on_change,
               std::function<void()> then) {
    // With a name set, the action runs inside this call and no page opens. Otherwise only an
    // accepted OK runs it, so cancelling the name page drops the action. It is called unchecked
    // here and must not be empty.
    if (!settings.name.empty()) {
        then();
        return;
    }
    menu.push(name_page(settings, menu, std::move(on_change), std::move(then)));
}

std::string name_screen(const Entry& entry, int selected, bool pad) {
    // The gap above the letter boxes is smaller for a pad (36dp against 64dp), where the on-screen
    // keyboard follows below.
    std::string out = "<div class=\"scr\"><div class=\"col\"><div class=\"title\">" +
                      game_menu::escape(tr::get(tr::NAME_TITLE)) + "</div><div class=\"sub\">" +
                      game_menu::escape(tr::get(tr::NAME_SUB)) + "</div><div style=\"margin-top: " +
                      (pad ? "36dp" : "64dp") + "\">" + letter_boxes(entry.text, 10, "nm", true, false, "set") +
                      "</div>";
    out += typing_part(name_field(), tr::NAME_LETTERS, selected, pad);
    return out + screen_end(entry, pad, tr::HINT_SAVE);
}

// A room name is drawn as running text with a caret behind its last character, unlike the player's
// name with its box for each letter.
std::string room_name_screen(const Entry& entry, int selected, bool pad) {
    std::string out = "<div class=\"scr\"><div class=\"col\"><div class=\"title\">" +
                      game_menu::escape(tr::get(tr::ROOM_NAME_TITLE)) + "</div><div class=\"sub\">" +
                      game_menu::escape(tr::get(tr::ROOM_NAME_SUB)) + "</div><div class=\"roomname\">" +
                      game_menu::escape(entry.text) + "<span class=\"caret\"></span></div>";
    out += typing_part(room_name_field(), tr::ROOM_NAME_LETTERS, selected, pad);
    return out + screen_end(entry, pad, tr::HINT_SAVE);
}

}  // namespace online_menu
