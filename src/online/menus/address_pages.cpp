/*
 * Builds the two menu pages for playing by address and the screen on which the address is typed.
 * The first page hosts directly or opens the second, in both cases going through with_name first,
 * and the second hands its text to join_typed. Rows and callbacks share a copied page_args holding
 * pointers, so the client, the settings and the menu must outlive the pages. A refusal leaves the
 * page open with its reason; a success closes the address pages and then rebuilds.
 */
#include "online/menus/address_pages.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <utility>

#include "host/menu/game_menu.h"
#include "online/lobby_texts.h"
#include "online/menus/name_pages.h"
#include "online/menus/online_page.h"
#include "online/menus/text_entry.h"
#include "online/online.h"
#include "online/online_settings.h"
#include "tr/lookup.h"

namespace online_menu {

namespace {

using ctx = page_args;

/// OK of the join page: the cleaned address stored (even when joining then
/// fails), then joined; on success both address pages close.
void join_typed(const ctx& c, Entry& entry) {
    const std::string address = clean_address(entry.text);
    // Tested after cleaning, so text that cleans down to nothing is refused too and the saved
    // address stays as it was.
    if (address.empty()) {
        entry.problem = tr::get(tr::ADDR_TYPE);
        return;
    }
    c.settings->address = address;
    c.on_change();
    tr::line status;
    if (!c.online->join_address(*c.settings, status)) {
        entry.problem = tr::render(status);
        return;
    }
    // The first call leaves the join page and the second the address page below it; the rebuild
    // comes once both are gone.
    c.menu->back();
    c.menu->back();
    c.rebuild();
}

}  // namespace

menu_page address_page(Online& online, OnlineSettings& settings, game_menu& menu, std::function<void()> on_change) {
    const ctx c{&online, &settings, &menu, std::move(on_change)};
    // Shared because the host row's action writes it and the row's status reads it, both after
    // this function has returned.
    const auto failure = std::make_shared<std::string>();
    menu_page page;
    page.title = tr::get(tr::P_PLAY_ADDRESS);
    page.note = tr::get(tr::ADDR_PAGE_NOTE);

    menu_item host = row(tr::ADDR_HOST, tr::ADDR_HOST_HELP, [c, failure] {
        with_name(*c.settings, *c.menu, c.on_change, [c, failure] {
            tr::line status;
            if (c.online->host_address(*c.settings, status)) {
                c.menu->back();
                c.rebuild();
            } else {
                *failure = tr::render(status);
            }
        });
    });
    host.status = [failure] { return *failure; };
    page.rows.push_back(std::move(host));

    page.rows.push_back(row(tr::ADDR_JOIN, tr::ADDR_JOIN_HELP, [c] {
        with_name(*c.settings, *c.menu, c.on_change,
                  [c] { c.menu->push(join_address_page(*c.online, *c.settings, *c.menu, c.on_change)); });
    }));

    menu_item port = row(tr::ADDR_PORT, tr::ADDR_PORT_HELP, nullptr);
    port.value = [s = c.settings] { return std::to_string(s->port); };
    port.change = [c](int d) {
        // At either end a further step changes nothing: 1024 - 1 stays 1024 and 65535 + 1 stays
        // 65535.
        c.settings->port = std::clamp(c.settings->port + d, 1024, 65535);
        c.on_change();
    };
    page.rows.push_back(std::move(port));

    page.rows.push_back(row(tr::BACK, [m = &menu] { m->back(); }));
    return page;
}

menu_page join_address_page(Online& online, OnlineSettings& settings, game_menu& menu,
                            std::function<void()> on_change) {
    const ctx c{&online, &settings, &menu, std::move(on_change)};
    auto entry = std::make_shared<Entry>();
    // Shown upper case, as typed; stored lower case.
    entry->text = settings.address;
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (char& ch : entry->text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    entry_page_parts parts;
    parts.title = tr::get(tr::P_JOIN_ADDRESS);
    parts.ok = [c, entry] { join_typed(c, *entry); };
    // The parts are moved into entry_page below, so every field has to be set before that call.
    parts.delete_clears = true;
    parts.screen = join_address_screen;
    return entry_page(address_field(), entry, menu, std::move(parts));
}

std::string join_address_screen(const Entry& entry, int selected, bool pad) {
    std::string out = "<div class=\"scr\"><div class=\"col\"><div class=\"title\">" +
                      game_menu::escape(tr::get(tr::ADDR_TITLE)) + "</div><div class=\"sub\">" +
                      game_menu::escape(tr::get(tr::ADDR_SUB)) + "</div><div class=\"address entry\">" +
                      game_menu::escape(entry.text) + "<span class=\"caret\"></span></div>";
    out += typing_part(address_field(), tr::ADDR_LETTERS, selected, pad);
    return out + screen_end(entry, pad, tr::HINT_JOIN);
}

}  // namespace online_menu
