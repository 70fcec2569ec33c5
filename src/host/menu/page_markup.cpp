#include "host/menu/page_markup.h"

#include <cctype>

#include "host/tr/lookup.h"

std::string escape_markup(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else out += c;
    }
    return out;
}

std::string key_span(const std::string& text) { return "<span class=\"key\">" + escape_markup(text) + "</span>"; }

std::string breadcrumb_markup(const std::vector<menu_page>& stack) {
    // The root page never takes part; pages under the top may go by their short name.
    std::string crumb;
    for (std::size_t i = 1; i < stack.size(); ++i) {
        const menu_page& page = stack[i];
        const bool top = i + 1 == stack.size();
        if (!crumb.empty()) crumb += "  /  ";
        crumb += !top && !page.crumb.empty() ? page.crumb : page.title;
    }
    return escape_markup(crumb);
}

std::string rows_markup(const menu_page& page, int selected, int capture_row) {
    std::string out;
    for (std::size_t j = 0; j < page.rows.size(); ++j) {
        const menu_item& row = page.rows[j];
        const int index = static_cast<int>(j);
        out += "<div class=\"row";
        if (row.info) out += " info";
        if (row.heading) out += " heading";
        if (row.sub) out += " sub";
        if (row.big) out += " big";
        if (index == selected) out += " selected";
        out += "\" id=\"r";
        out += std::to_string(index);
        out += "\"><span class=\"label\">" + escape_markup(row.label) + "</span>";
        if (row.value) {
            const bool arrows = row.change && index != capture_row;
            out += "<span class=\"value\">";
            if (arrows) out += "<span class=\"arrow back\">&lt;&nbsp;&nbsp;</span>";
            out += escape_markup(row.value());
            if (arrows) out += "<span class=\"arrow\">&nbsp;&nbsp;&gt;</span>";
            out += "</span>";
        }
        out += "</div>";
        if (row.status) {
            const std::string status = row.status();
            if (!status.empty()) {
                const bool good = row.status_good && row.status_good();
                out += std::string("<div class=\"row info ") + (good ? "good" : "error") +
                       "\"><span class=\"label\">" + escape_markup(status) + "</span></div>";
            }
        }
    }
    return out;
}

std::string hint_markup() {
    const auto k = key_span;
    const auto e = [](tr::text id) { return escape_markup(tr::get(id)); };
    return k(tr::get(tr::KEYS_ARROWS)) + " / " + k(tr::get(tr::KEYS_DPAD)) + " " + e(tr::HINT_CHOOSE) +
           " &nbsp;&nbsp;" + k(tr::get(tr::KEYS_LEFT_RIGHT)) + " " + e(tr::HINT_CHANGE) + " &nbsp;&nbsp;" +
           k("Enter") + " / " + k("A") + " " + e(tr::HINT_SELECT) + " &nbsp;&nbsp;" + k("Esc") + " / " + k("B") +
           " " + e(tr::HINT_BACK);
}

std::string notice_markup(const std::string& title, const std::string& sub, const std::string& small) {
    if (title.empty()) return {};
    std::string out = "<div class=\"card\"><div class=\"spin\"></div><div class=\"title\">" + escape_markup(title) + "</div>";
    if (!sub.empty()) out += "<div class=\"sub\">" + escape_markup(sub) + "</div>";
    if (!small.empty()) out += "<div class=\"small\">" + escape_markup(small) + "</div>";
    return out + "</div>";
}

std::string banner_markup(const std::string& title, const std::string& sub, const std::string& key) {
    if (title.empty()) return {};
    // A single mark (+, -, ...) gets a cap shaped for signs rather than letters.
    const bool sign = key.size() == 1 && !std::isalnum(static_cast<unsigned char>(key[0]));
    std::string out = "<div class=\"in\"><div class=\"title\">" + escape_markup(title);
    if (!key.empty())
        out += std::string("<span class=\"button\"><span class=\"k") + (sign ? " sign" : "") + "\">" +
               escape_markup(key) + "</span></span>";
    out += "</div>";
    if (!sub.empty()) out += "<div class=\"sub\">" + escape_markup(sub) + "</div>";
    return out + "</div>";
}
