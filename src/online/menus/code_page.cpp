/*
 * Takes a six-character room code and enters that room. The page is a general text entry page with
 * its own screen and callbacks; typing, pasting and the pad's keys all change one shared entry,
 * and a full entry is handed to the submit step. That step either leaves a problem text in the
 * entry, which the screen draws, or closes pages down to the online page and rebuilds it.
 */
#include "online/menus/code_page.h"

#include <memory>
#include <utility>

#include "host/menu/game_menu.h"
#include "online/lobby_texts.h"
#include "online/menus/online_page.h"
#include "online/menus/screen_blocks.h"
#include "online/menus/text_entry.h"
#include "online/online.h"
#include "tr/lookup.h"

namespace online_menu {

namespace {

// The length check, the insert limit and the number of boxes all use this, so they must change
// together.
constexpr std::size_t code_size = 6;

/// "Type it, or paste with Ctrl+V": the key caps wherever the language puts them.
std::string paste_line() {
    // The keys close the text's div and open another after them, so the words on either side get
    // their own. The text is escaped before the fill; escaping afterwards would turn this markup
    // into visible text.
    const std::string keys = "</div><div class=\"key\">Ctrl</div><div>+</div><div class=\"key\">V</div><div>";
    std::string line = "<div>" + tr::fill(game_menu::escape(tr::get(tr::CODE_PASTE)), {{"keys", keys}}) + "</div>";
    const std::string empty = "<div></div>";
    // When a language puts the keys first or last, an empty div is left on that side and is
    // removed here.
    for (std::size_t at = line.find(empty); at != std::string::npos; at = line.find(empty, at)) line.erase(at, empty.size());
    return line;
}

}  // namespace

void submit_code(Online& online, OnlineSettings& settings, game_menu& menu, const std::function<void()>& on_change,
                 Entry& entry) {
    if (entry.text.size() != code_size) {
        entry.problem = tr::get(tr::CODE_NEEDS_6);
        return;
    }
    tr::line status;
    if (!online.room2_enter(settings, entry.text, status, false)) {
        entry.problem = tr::render(status);
        return;
    }
    // Pages are popped by title, so the online page must carry this same text. The size test keeps
    // the last page even if no title matches.
    const std::string online_title = tr::get(tr::P_ONLINE);
    while (menu.stack.size() > 1 && menu.stack.back().title != online_title) menu.back();
    rebuild(online, settings, menu, on_change);
}

menu_page code_page(Online& online, OnlineSettings& settings, game_menu& menu, std::function<void()> on_change) {
    auto entry = std::make_shared<Entry>();
    // Online, settings and menu are held by plain pointer and must outlive the page; the entry is
    // shared, so the text survives this function's return.
    const auto submit = [o = &online, s = &settings, m = &menu, on_change = std::move(on_change), entry] {
        submit_code(*o, *s, *m, on_change, *entry);
    };
    entry_page_parts parts;
    parts.title = tr::get(tr::P_ENTER_CODE);
    parts.ok = submit;
    // Typing or pasting that fills the field sends it; pasting into a full field sends it again.
    parts.changed = [entry, submit] {
        if (entry->text.size() == code_size) submit();
    };
    parts.delete_clears = true;
    parts.screen = code_screen;
    // The loop below needs the page's first rows to be the letter keys, in the order of
    // code_letters.
    menu_page page = entry_page(code_field(), entry, menu, std::move(parts));
    // A key of the pad's keyboard that makes the sixth character sends the code.
    for (std::size_t i = 0; i < code_letters.size(); ++i)
        page.rows[i].activate = [entry, submit, key = code_letters[i]] {
            // A key sends only if its insert succeeded and brought the text to six; the fifth
            // character just stays in its box.
            if (entry_insert(*entry, code_letters, code_size, &key, 1) && entry->text.size() == code_size) submit();
        };
    return page;
}

std::string code_screen(const Entry& entry, int selected, bool pad) {
    std::string out = "<div class=\"scr\"><div class=\"col\"><div class=\"title\">" +
                      game_menu::escape(tr::get(tr::CODE_TITLE)) + "</div><div class=\"sub\">" +
                      game_menu::escape(tr::get(tr::CODE_SUB)) + "</div><div style=\"margin-top: " +
                      (pad ? "36dp" : "64dp") + "\">" + letter_boxes(entry.text, code_size, "", true, true, "set") +
                      "</div>";
    if (pad)
        out += keyboard_markup(code_letters, 11, selected, false, "code");
    else
        out += "<div class=\"typed\"><div class=\"line\">" + paste_line() + "</div><div class=\"small\">" +
               game_menu::escape(tr::get(tr::CODE_JOINS_ITSELF)) + "</div></div>";
    if (!entry.problem.empty()) out += "<div class=\"problem\">" + game_menu::escape(entry.problem) + "</div>";
    out += "</div>";
    if (pad)
        out += footer(true, {{"A", nullptr, tr::line(tr::HINT_TYPE)},
                             {"X", nullptr, tr::line(tr::HINT_DELETE)},
                             {"Y", nullptr, tr::line(tr::HINT_PASTE)},
                             {"B", nullptr, tr::line(tr::HINT_BACK)}});
    else
        out += footer(false, {{nullptr, "Backspace", tr::line(tr::HINT_DELETE)}, {nullptr, "Esc", tr::line(tr::HINT_BACK)}});
    return out + "</div>";
}

}  // namespace online_menu
