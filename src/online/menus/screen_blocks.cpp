/*
 * Builds the markup of the activity screens as strings, with plain_screen putting the title,
 * status, problem, buttons and footer together from the smaller functions. Nothing is kept between
 * calls: the selected row and the pad flag come in as arguments, so the markup shows only the
 * state it was built from. Titles, labels and step texts are escaped here and must arrive as plain
 * text, while class names go into the markup unchanged.
 */
#include "online/menus/screen_blocks.h"

#include "host/menu/game_menu.h"
#include "tr/lookup.h"

namespace online_menu {

std::string footer(bool pad, std::initializer_list<footer_hint> hints) {
    std::string out = "<div class=\"foot\">";
    for (const footer_hint& h : hints) {
        const char* label = pad ? h.pad_key : h.key;
        if (!label || !*label) continue;
        out += "<div class=\"hint\"><div class=\"key\">" + game_menu::escape(label) + "</div><div>" +
               game_menu::escape(tr::render(h.text)) + "</div></div>";
    }
    return out + "</div>";
}

std::string steps_markup(const std::vector<step>& steps) {
    static const char* const suffix[] = {"", " now", " done", " bad"};
    static const char* const mark[] = {"", "<div class=\"pip\"></div>", "<img src=\"check.bmp\"/>", "\xC3\x97"};
    std::string out = "<div class=\"steps\">";
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const step& s = steps[i];
        // Only four states exist; anything else is drawn as waiting.
        const int k = s.state >= step_waiting && s.state <= step_bad ? s.state : step_waiting;
        // The state indexes both tables, which therefore follow the order of step_state: a new
        // state needs an entry in each and a wider range test above.
        out += std::string("<div class=\"st") + suffix[k] + "\"><div class=\"dot\">" + mark[k] +
               "</div><div class=\"lbl\">" + game_menu::escape(s.text) + "</div></div>";
        // A connector takes its look from the step on its left, and the last step has none. For
        // done, now, waiting the first connector is done and the second plain.
        if (i + 1 < steps.size()) out += std::string("<div class=\"ln") + (k == step_done ? " done" : "") + "\"></div>";
    }
    return out + "</div>";
}

std::string button(int row, int selected, const std::string& label) {
    if (row < 0) return {};
    return "<div " + game_menu::row_attrs(row, selected, "btn") + ">" + game_menu::escape(label) + "</div>";
}

std::string plain_screen(const std::string& title_classes, const std::string& title,
                         const std::string& status_classes, const std::string& status, const std::string& problem,
                         std::initializer_list<std::pair<int, std::string>> buttons, tr::text back_hint, int selected,
                         bool pad) {
    std::string out = "<div class=\"scr\"><div class=\"col\"><div class=\"title" +
                      (title_classes.empty() ? "" : " " + title_classes) + "\">" + game_menu::escape(title) + "</div>";
    if (!status.empty())
        out += "<div class=\"status" + (status_classes.empty() ? "" : " " + status_classes) + "\">" +
               game_menu::escape(status) + "</div>";
    if (!problem.empty()) out += "<div class=\"problem\">" + game_menu::escape(problem) + "</div>";
    out += "<div class=\"btns\">";
    for (const auto& [row, label] : buttons) out += button(row, selected, label);
    // Closes the button box and the column, so that the footer lands after the column but still
    // inside the screen.
    out += "</div></div>";
    out += footer(pad, {{"A", "Enter", tr::line(tr::HINT_SELECT)}, {"B", "Esc", tr::line(back_hint)}});
    return out + "</div>";
}

std::string spaced_text(const std::string& text) {
    std::string out;
    char previous = 0;
    // Escaping comes first, or the ampersand of each added no-break space would be escaped too.
    // The result is markup already: passed to button or plain_screen it would be escaped a second
    // time.
    for (const char c : game_menu::escape(text)) {
        out += c == ' ' && previous == ' ' ? std::string("&nbsp;") : std::string(1, c);
        // Remembers the space read, not the entity written, so a run of three gives one plain
        // space and two no-break spaces.
        previous = c;
    }
    return out;
}

std::string on_off(bool on) { return tr::get(on ? tr::ON : tr::OFF); }

}  // namespace online_menu
