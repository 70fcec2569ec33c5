#pragma once
// A menu page and its rows: plain values that the code wanting a page builds
// afresh each time and hands to the menu by move. Rows carry their behaviour
// as function objects, so the menu knows nothing of what a row does.

#include <SDL3/SDL_events.h>

#include <functional>
#include <string>
#include <vector>

/// One row of a page.
struct menu_item {
    std::string label;                        ///< plain text; escaped on its way into markup
    std::string help;                         ///< shown in the note while selected; empty: the page's note
    std::function<std::string()> value;       ///< value text right of the label; empty: none
    std::function<void(int)> change;          ///< called with -1 or +1; the value gets arrows
    std::function<void()> activate;           ///< Enter, Space, the pad's South button, a click
    bool info = false;                        ///< not selectable
    std::function<void()> clear;              ///< Delete or the pad's North button
    bool heading = false;                     ///< drawn as a heading
    bool sub = false;                         ///< drawn as a sub-row
    std::function<std::string()> status;      ///< a status line under the row; empty text: none
    std::function<bool()> status_good;        ///< the status line's colour: true good, else error
    bool big = false;                         ///< drawn large
    std::string key;                          ///< stable identity across replace and late clicks
};

/// One page.
struct menu_page {
    std::string title;             ///< last part of the breadcrumb; keeps a screen page's scroll place
    std::string note;              ///< help shown when the selected row has none
    std::vector<menu_item> rows;   ///< a row's index is its number everywhere ("r" + index)
    int start_row = -1;            ///< the row selected on entry, when valid and selectable
    /// A screen page: the page's whole markup for the selection and input mode.
    std::function<std::string(int selected, bool pad)> screen;
    /// Screen pages: sees each event before navigation; true consumes it.
    std::function<bool(const SDL_Event&)> on_event;
    bool text_input = false;         ///< a screen page that wants SDL text input from the keyboard
    bool inline_notices = false;     ///< the toast's clock runs while this screen page is open
    std::string crumb;               ///< short name in the breadcrumb under a deeper page
    bool rebuild_on_select = false;  ///< the markup depends on the selection
    bool rebuild_on_height = false;  ///< the markup depends on the layout height

    /// The row selected on entry: start_row when valid and selectable, else the first selectable row, else 0.
    int first_selectable() const;
};
