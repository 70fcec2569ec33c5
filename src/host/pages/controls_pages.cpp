// The Controls pages: the two players' pads, and for each player the keys,
// second keys, pad buttons and second pad buttons, the button set-up and a
// reset. The rows call the controls' own operations, which mark the settings
// changed and tell the player their results; the pages hold no state, and
// each row takes a fresh view of the host's controls when it runs.

#include <array>
#include <string>
#include <vector>

#include "host/controls/binding_capture.h"
#include "host/controls/button_setup.h"
#include "host/controls/control_names.h"
#include "host/controls/controls_host.h"
#include "host/controls/pad_assignment.h"
#include "host/pages/page_context.h"
#include "host/pages/page_rows.h"
#include "host/pages/root_page.h"

using namespace page_rows;

namespace {

constexpr int guard = action_index(control_action::guard);
constexpr int kick = action_index(control_action::kick);
constexpr int guard_punch = action_index(control_action::guard_punch);
constexpr int all_three = action_index(control_action::all_three);
constexpr int start = action_index(control_action::start);

/// The help of a binding row: coin and menu explain themselves, the rest share one.
tr::text binding_help(int action, bool pad) {
    if (action == action_coin) return pad ? tr::CTL_PADB_HELP_COIN : tr::CTL_KEY_HELP_COIN;
    if (action == action_menu) return pad ? tr::CTL_PADB_HELP_MENU : tr::CTL_KEY_HELP_MENU;
    return pad ? tr::CTL_PADB_HELP : tr::CTL_KEY_HELP;
}

/// A key row or a pad-button row: Enter captures the next key or button, Delete clears the slot.
menu_item binding_row(page_context& c, int player, int slot, int action, bool pad) {
    menu_item r = row(control_label[static_cast<std::size_t>(action)], binding_help(action, pad),
                      [&c, player, slot, action, pad] {
                          if (pad) capture_pad_button(c.controls(), player, slot, action);
                          else capture_key(c.controls(), player, slot, action);
                      });
    r.value = [&c, player, slot, action, pad] {
        return pad ? pad_binding_text(c.controls(), player, slot, action)
                   : key_binding_text(c.controls(), player, slot, action);
    };
    r.clear = [&c, player, slot, action, pad] {
        if (pad) clear_pad_button(c.controls(), player, slot, action);
        else clear_key(c.controls(), player, slot, action);
    };
    return r;
}

/// The combinations row's help: their labels listed in the current language.
std::string combos_help() {
    std::vector<std::string> labels;
    for (int a = guard_punch; a <= all_three; ++a) labels.push_back(control_label_text(a));
    return tr::format(tr::CTL_COMBOS_HELP, {{"list", join_labels(labels)}});
}

} // namespace

menu_page controls_page(page_context& c) {
    menu_page page = titled_page(tr::P_CONTROLS);
    for (int p = 0; p < 2; ++p) {
        menu_item r = page_row(c.menu, p == 0 ? tr::P_PLAYER_1 : tr::P_PLAYER_2, p == 0 ? tr::CTL_P1_HELP : tr::CTL_P2_HELP,
                               [&c, p] { return player_controls_page(c, p); });
        r.value = [&c, p] { return pad_choice_text(c.controls(), p); };
        page.rows.push_back(std::move(r));
    }
    page.rows.push_back(row(tr::CTL_SWAP, tr::CTL_SWAP_HELP, [&c] { swap_pads(c.controls()); }));
    page.rows.push_back(back_row(c.menu));
    return page;
}

menu_page player_controls_page(page_context& c, int player) {
    const int p = player & 1;
    menu_page page = titled_page(p == 0 ? tr::P_PLAYER_1 : tr::P_PLAYER_2);
    page.rows.push_back(value_row(tr::CTL_PAD, tr::CTL_PAD_HELP, [&c, p] { return pad_choice_text(c.controls(), p); },
                                  [&c, p](int d) { choose_pad(c.controls(), p, d); }));
    static constexpr struct {
        tr::text label, help;
        bool pad;
        int slot;
    } openers[] = {{tr::CTL_KEYBOARD, tr::CTL_KEYBOARD_HELP, false, 0},
                   {tr::CTL_KEYBOARD2, tr::CTL_KEYBOARD2_HELP, false, 1},
                   {tr::CTL_PAD_BUTTONS, tr::CTL_PAD_BUTTONS_HELP, true, 0},
                   {tr::CTL_PAD_BUTTONS2, tr::CTL_PAD_BUTTONS2_HELP, true, 1}};
    for (const auto& o : openers)
        page.rows.push_back(page_row(c.menu, o.label, o.help, [&c, p, pad = o.pad, slot = o.slot] {
            return pad ? pad_buttons_page(c, p, slot) : keyboard_page(c, p, slot, false);
        }));
    page.rows.push_back(row(tr::CTL_SETUP, tr::CTL_SETUP_HELP, [&c, p] { button_setup_start(c.controls(), p); }));
    page.rows.push_back(row(tr::CTL_RESET, tr::CTL_RESET_HELP, [&c, p] { reset_player_controls(c.controls(), p); }));
    page.rows.push_back(back_row(c.menu));
    return page;
}

menu_page keyboard_page(page_context& c, int player, int slot, bool combinations) {
    const int p = player & 1;
    const int s = slot & 1;
    static constexpr std::array<std::array<tr::text, 2>, 2> titles{
        {{tr::P_P1_KEYBOARD, tr::P_P2_KEYBOARD}, {tr::P_P1_KEYBOARD2, tr::P_P2_KEYBOARD2}}};
    const tr::text title = titles[static_cast<std::size_t>(s)][static_cast<std::size_t>(p)];
    menu_page page = titled_page(combinations ? tr::text{tr::CTL_COMBOS} : title);
    if (combinations) {
        for (int a = guard_punch; a <= all_three; ++a) page.rows.push_back(binding_row(c, p, s, a, false));
    } else {
        // The combinations wait behind one row, between Kick and Start.
        for (int a = 0; a <= kick; ++a) page.rows.push_back(binding_row(c, p, s, a, false));
        menu_item combos = row(tr::CTL_COMBOS, tr::CTL_COMBOS_HELP,
                               [&c, p, s] { c.menu.push(keyboard_page(c, p, s, true)); });
        combos.help = combos_help();
        page.rows.push_back(std::move(combos));
        for (int a = start; a < control_action_count; ++a) page.rows.push_back(binding_row(c, p, s, a, false));
    }
    page.rows.push_back(back_row(c.menu));
    return page;
}

menu_page pad_buttons_page(page_context& c, int player, int slot) {
    const int p = player & 1;
    const int s = slot & 1;
    static constexpr std::array<std::array<tr::text, 2>, 2> titles{
        {{tr::P_P1_PAD, tr::P_P2_PAD}, {tr::P_P1_PAD2, tr::P_P2_PAD2}}};
    menu_page page = titled_page(titles[static_cast<std::size_t>(s)][static_cast<std::size_t>(p)]);
    // The D-pad and left stick always move: the directions have no rows.
    for (int a = guard; a < control_action_count; ++a) page.rows.push_back(binding_row(c, p, s, a, true));
    page.rows.push_back(back_row(c.menu));
    return page;
}
