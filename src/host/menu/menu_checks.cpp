// Layout self-checks: they measure the laid-out documents and describe what
// does not fit, what runs past its box, what overlaps and what is off the
// rows' column, in plain English. Nothing in the program calls them; tests do,
// in every language at several window sizes.

#include <RmlUi/Core/ElementText.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/menu/game_menu.h"
#include "host/menu/game_menu_private.h"
#include "host/menu/menu_walk.h"

namespace {

// Edges in window pixels, with y growing downwards. A rectangle clipped by a container it doesn't
// touch ends up with its edges crossed, and empty() counts that as well as a zero size.
struct rect {
    float left, top, right, bottom;
    bool empty() const { return right <= left || bottom <= top; }
};

// The border box as of the last layout: the checks run the context's Update before they measure,
// or they would read old offsets and sizes.
rect box_of(Rml::Element* e) {
    const Rml::Vector2f at = e->GetAbsoluteOffset(Rml::BoxArea::Border);
    const Rml::Vector2f size = e->GetBox().GetSize(Rml::BoxArea::Border);
    return {at.x, at.y, at.x + size.x, at.y + size.y};
}

// The box inside the borders, which clashes() takes as the part of a clipping ancestor where
// content can show.
rect padding_box_of(Rml::Element* e) {
    const Rml::Vector2f at = e->GetAbsoluteOffset(Rml::BoxArea::Padding);
    const Rml::Vector2f size = e->GetBox().GetSize(Rml::BoxArea::Padding);
    return {at.x, at.y, at.x + size.x, at.y + size.y};
}

/// The text cut to at most `limit` bytes without splitting a UTF-8 character.
std::string cut(const std::string& text, std::size_t limit) {
    if (text.size() <= limit) return text;
    // text[end] is the first byte to be dropped. While it continues a character, the cut moves
    // back: with a limit of 4 and a two-byte character at bytes 3 and 4, end goes from 4 to 3 and
    // the whole character is left out.
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

/// The text in double quotes.
std::string quoted(const std::string& text) {
    std::string q = "\"";
    q += text;
    q += '"';
    return q;
}

// False for an empty text too. A line of blanks takes up room but shows nothing, so overflow() and
// clashes() pass over it.
bool has_ink(const std::string& text) {
    return text.find_first_not_of(" \t\n") != std::string::npos;
}

// One axis that isn't visible is enough, and clashes() then cuts on both axes.
bool clips(const Rml::ComputedValues& v) {
    return v.overflow_x() != Rml::Style::Overflow::Visible || v.overflow_y() != Rml::Style::Overflow::Visible;
}

/// One laid-out line of a text node.
struct text_line {
    // The line pointer leads into the node's own list, so use a text_line before the documents are
    // written or laid out again. The baseline is in window pixels like x; callers estimate the top
    // of the letters from it and line_height.
    Rml::ElementText* node;
    const Rml::ElementText::Line* line;
    float x, baseline, width, line_height;
};

/// Every line of every text node under root, depth first.
std::vector<text_line> lines_under(Rml::Element* root, bool skip_hidden) {
    std::vector<text_line> out;
    walk_elements(root, skip_hidden, [&](Rml::Element* e) {
        auto* text = rmlui_dynamic_cast<Rml::ElementText*>(e);
        if (!text) return;
        // Line positions are relative to the node, so its offset is added to get window pixels.
        const Rml::Vector2f at = text->GetAbsoluteOffset(Rml::BoxArea::Border);
        const float lh = text->GetLineHeight();
        for (const Rml::ElementText::Line& line : text->GetLines())
            out.push_back({text, &line, at.x + line.position.x, at.y + line.position.y, static_cast<float>(line.width), lh});
    });
    return out;
}

} // namespace

namespace {

/// A length in design units: "812dp".
std::string in_dp(float px, float dp) {
    // 1218 pixels at a ratio of 1.5 give "812dp". The ratio must not be 0.
    return std::to_string(static_cast<long>(std::lround(px / dp))) + "dp";
}

/// The documents the checks look at, in order.
std::vector<Rml::ElementDocument*> check_roots(game_menu& m, game_menu::impl& p) {
    std::vector<Rml::ElementDocument*> roots;
    // The page counts only while the menu is shown; the overlay is a candidate either way.
    if (m.shown && !m.stack.empty()) roots.push_back(p.page_doc(&m.stack.back()));
    roots.push_back(p.overlay_doc);
    // Missing and hidden documents are dropped here, so the callers use the pointers without
    // testing them.
    std::erase_if(roots, [](Rml::ElementDocument* d) { return !d || !d->IsVisible(); });
    return roots;
}

} // namespace

// Returns the first misfit found, in the order rows, help, panel. An empty string means that the
// page fits or that there was nothing to measure: no context, no page shown, a screen page, or no
// rows or panel element.
std::string game_menu::page_fit() {
    if (!p->context) return {};
    p->context->Update();
    if (!shown || stack.empty() || stack.back().screen) return {};
    Rml::Element* rows = element(p->menu_doc, "rows");
    // The panel's own bottom: the version line under the hints may give up its place in a small window.
    Rml::Element* panel = element(p->menu_doc, "panel");
    if (!rows || !panel) return {};
    const float dp = p->context->GetDensityIndependentPixelRatio();
    // The slack of 1.5 pixels absorbs rounding in the layout: 601 pixels of rows in a box of 600
    // pass, 602 are reported.
    if (rows->GetScrollHeight() > rows->GetClientHeight() + 1.5f)
        return "the rows need " + in_dp(rows->GetScrollHeight(), dp) + ", " + in_dp(rows->GetClientHeight(), dp) +
               " shown: they scroll";
    if (Rml::Element* note = element(p->menu_doc, "note")) {
        const float width = note->GetClientWidth();
        if (note->GetScrollWidth() > width + 1.5f)
            return "the help is " + in_dp(note->GetScrollWidth(), dp) + " wide, the panel " + in_dp(width, dp);
        const float left = note->GetAbsoluteOffset(Rml::BoxArea::Padding).x;
        // The lines themselves are measured besides the scroll width. Each counts from the note's
        // left padding edge to its own right end, so an indent adds to the length.
        float longest = 0;
        for (const text_line& l : lines_under(note, false)) longest = std::max(longest, l.x - left + l.width);
        if (longest > width + 1.5f)
            return "the help's longest line is " + in_dp(longest, dp) + " wide, the panel " + in_dp(width, dp);
        if (note->GetScrollHeight() > note->GetClientHeight() + 1.5f)
            return "the help needs " + in_dp(note->GetScrollHeight(), dp) + ", " + in_dp(note->GetClientHeight(), dp) +
                   " shown: it's cut";
    }
    const float bottom = box_of(panel).bottom;
    const float window = static_cast<float>(p->context->GetDimensions().y);
    if (bottom > window + 1.5f)
        return "the panel ends at " + in_dp(bottom, dp) + ", past the window's " + in_dp(window, dp);
    return {};
}

// Reports a line of text at most once, for the first thing it runs past: the window's sides, then
// its ancestors from the inside out.
std::vector<std::string> game_menu::overflow() {
    std::vector<std::string> reports;
    if (!p->context) return reports;
    p->context->Update();
    const float window_w = static_cast<float>(p->context->GetDimensions().x);
    for (Rml::ElementDocument* root : check_roots(*this, *p)) {
        for (const text_line& l : lines_under(root, true)) {
            if (!has_ink(l.line->text)) continue;
            // The letters' height is estimated: a line height of 20 with the baseline at 100
            // counts as 84 to 100. What hangs below the baseline isn't counted.
            const float x = l.x, right = l.x + l.width, baseline = l.baseline, top = baseline - 0.8f * l.line_height;
            std::string place;
            if (x < -1 || right > window_w + 1) {
                place = "the window";
            } else {
                for (Rml::Element* a = l.node->GetParentNode(); a; a = a->GetParentNode()) {
                    const Rml::ComputedValues& v = a->GetComputedValues();
                    const rect b = box_of(a);
                    // An inline box or one without width doesn't bound the text, so the walk goes
                    // on to its parent.
                    if (v.display() == Rml::Style::Display::Inline || b.right - b.left <= 0) continue;
                    // Nothing beyond a scrolling container is checked.
                    if (a->IsClassSet("scrolls")) break;
                    // The sides are tested even where the box doesn't clip. Top and bottom matter
                    // only in a box that clips, and not in "rows", which may scroll; page_fit()
                    // reports that case.
                    bool past = x < b.left - 1.5f || right > b.right + 1.5f;
                    if (!past && v.overflow_y() != Rml::Style::Overflow::Visible && a->GetId() != "rows")
                        past = top < b.top - 1.5f || baseline > b.bottom + 1.5f;
                    if (past) {
                        place = "#" + a->GetId() + "." + a->GetClassNames();
                        break;
                    }
                    // A box placed on its own is tested itself, but the walk ends there: it isn't
                    // laid out in its parent's flow, so the parent's edges don't hold for it.
                    if (v.position() == Rml::Style::Position::Absolute || v.position() == Rml::Style::Position::Fixed)
                        break;
                }
            }
            if (!place.empty()) reports.push_back(quoted(cut(l.line->text, 60)) + " past " + place);
        }
    }
    return reports;
}

// Collects the visible text and painted boxes of all the checked documents first and compares them
// afterwards, so an overlay that covers the page's text is found as well as a clash within one
// document.
std::vector<std::string> game_menu::clashes() {
    std::vector<std::string> reports;
    if (!p->context) return reports;
    p->context->Update();
    const Rml::Vector2i size = p->context->GetDimensions();
    struct text_rect {
        rect r;
        std::string text;
        Rml::Element* element;
    };
    struct painted {
        rect r;
        Rml::Element* element;
    };
    std::vector<text_rect> texts;
    std::vector<painted> boxes;
    // Cuts a rectangle down to what its clipping ancestors let through. If nothing is left the
    // edges cross, and the callers drop it by empty().
    const auto clip = [](Rml::Element* e, rect r) {
        for (Rml::Element* a = e->GetParentNode(); a; a = a->GetParentNode()) {
            if (!clips(a->GetComputedValues())) continue;
            const rect c = padding_box_of(a);
            r = {std::max(r.left, c.left), std::max(r.top, c.top), std::min(r.right, c.right), std::min(r.bottom, c.bottom)};
        }
        return r;
    };
    for (Rml::ElementDocument* root : check_roots(*this, *p)) {
        for (const text_line& l : lines_under(root, true)) {
            if (!has_ink(l.line->text) || l.width <= 0) continue;
            const rect r = clip(l.node, {l.x, l.baseline - 0.7f * l.line_height, l.x + l.width, l.baseline});
            if (!r.empty()) texts.push_back({r, cut(l.line->text, 40), l.node});
        }
        walk_elements(root, true, [&](Rml::Element* e) {
            const Rml::ComputedValues& v = e->GetComputedValues();
            // An element counts as painted if it has a decorator or a background that isn't fully
            // transparent.
            if (!v.has_decorator() && v.background_color().alpha == 0) return;
            const rect b = box_of(e);
            // Boxes of 4 pixels or less in a direction, such as thin rules, are left out as well.
            const float w = b.right - b.left, h = b.bottom - b.top;
            // The page's backdrop is no clash.
            if (w <= 4 || h <= 4 || (w > 0.9f * static_cast<float>(size.x) && h > 0.9f * static_cast<float>(size.y))) return;
            const rect r = clip(e, b);
            if (!r.empty()) boxes.push_back({r, e});
        });
    }
    // The overlap must exceed 2 pixels both ways: spans of 0 to 100 and 98 to 150 share exactly 2
    // and don't clash.
    const auto overlap = [](const rect& a, const rect& b) {
        return std::min(a.right, b.right) - std::max(a.left, b.left) > 2 &&
               std::min(a.bottom, b.bottom) - std::max(a.top, b.top) > 2;
    };
    // With i below j a pair is compared once. Lines of the same text node aren't compared with
    // each other.
    for (std::size_t j = 0; j < texts.size(); ++j)
        for (std::size_t i = 0; i < j; ++i)
            if (texts[i].element != texts[j].element && overlap(texts[i].r, texts[j].r))
                reports.push_back(quoted(texts[j].text) + " over " + quoted(texts[i].text));
    for (const painted& b : boxes)
        for (const text_rect& t : texts) {
            if (!overlap(b.r, t.r)) continue;
            // A box under its own text, or text beside it in the box's own parent, is the design.
            if (b.element == t.element || is_inside(t.element, b.element)) continue;
            if (Rml::Element* parent = t.element->GetParentNode(); parent && is_inside(b.element, parent)) continue;
            reports.push_back("#" + b.element->GetId() + "." + b.element->GetClassNames() + " over " + quoted(t.text));
        }
    return reports;
}

// Compares where the first line of each plain row starts with the median of those starts. Fewer
// than two plain rows leave nothing to compare.
std::vector<std::string> game_menu::misaligned() {
    std::vector<std::string> reports;
    if (!p->context) return reports;
    p->context->Update();
    if (!shown || stack.empty() || stack.back().screen) return reports;
    Rml::Element* rows = element(p->menu_doc, "rows");
    if (!rows) return reports;
    std::vector<std::pair<float, std::string>> edges;
    for (int i = 0; i < rows->GetNumChildren(); ++i) {
        Rml::Element* row = rows->GetChild(i);
        if (!row->IsVisible() || !row->IsClassSet("row")) continue;
        // A row without a "label" child is measured by its own first text.
        Rml::Element* label = row;
        for (int k = 0; k < row->GetNumChildren(); ++k)
            if (row->GetChild(k)->IsClassSet("label")) {
                label = row->GetChild(k);
                break;
            }
        const std::vector<text_line> lines = lines_under(label, false);
        if (lines.empty()) continue;
        const text_line& first = lines.front();
        const std::string text = cut(first.line->text, 40);
        if (text.starts_with(" ") || text.starts_with("\xC2\xA0") || text.starts_with("\xE3\x80\x80"))
            reports.push_back(quoted(text) + " starts with a space");
        // Rows of these kinds are kept out of the comparison, though the check for a leading space
        // above has already covered them.
        bool plain = true;
        for (const char* kind : {"selected", "sub", "heading", "info", "error", "good", "big"})
            plain = plain && !row->IsClassSet(kind);
        if (plain) edges.emplace_back(first.x, text);
    }
    if (edges.size() < 2) return reports;
    std::vector<float> sorted;
    for (const auto& e : edges) sorted.push_back(e.first);
    std::sort(sorted.begin(), sorted.end());
    // The median keeps one stray row from shifting the reference: starts of 40, 40 and 52 give 40,
    // and the row at 52 is reported. With an even count it is the upper of the two middle values.
    const float median = sorted[sorted.size() / 2];
    for (const auto& [edge, text] : edges)
        if (std::fabs(edge - median) > 1)
            reports.push_back(quoted(text) + " starts at " + std::to_string(std::lround(edge)) + ", the rows at " +
                              std::to_string(std::lround(median)));
    return reports;
}

// The border boxes, in window pixels, of the shown page's visible elements with the class; empty
// when no page is shown.
std::vector<menu_box> game_menu::boxes(const std::string& class_name) {
    std::vector<menu_box> out;
    if (!p->context) return out;
    p->context->Update();
    if (!shown || stack.empty()) return out;
    walk_elements(p->page_doc(&stack.back()), true, [&](Rml::Element* e) {
        if (!e->IsClassSet(class_name)) return;
        const rect b = box_of(e);
        out.push_back({b.left, b.top, b.right, b.bottom});
    });
    return out;
}

// The joined text of the first element on the shown page that has all the given classes, hidden
// elements included. The result is empty both when nothing matches and when the match holds no
// text.
std::string game_menu::class_text(const std::string& classes) {
    if (!p->context) return {};
    p->context->Update();
    if (!shown || stack.empty()) return {};
    std::vector<std::string> names;
    // Splits at spaces and skips empty parts: "val on" gives "val" from 0 to 3 and "on" from 4 to
    // 6, then at becomes 7 and the loop ends. With no names at all, the first element walked
    // matches.
    for (std::size_t at = 0; at <= classes.size();) {
        const std::size_t end = std::min(classes.find(' ', at), classes.size());
        if (end > at) names.push_back(classes.substr(at, end - at));
        at = end + 1;
    }
    Rml::Element* found = nullptr;
    walk_elements(p->page_doc(&stack.back()), false, [&](Rml::Element* e) {
        if (found) return;
        bool all = true;
        for (const std::string& n : names) all = all && e->IsClassSet(n);
        if (all) found = e;
    });
    if (!found) return {};
    std::string text;
    walk_elements(found, false, [&](Rml::Element* e) {
        if (auto* t = rmlui_dynamic_cast<Rml::ElementText*>(e)) text += t->GetText();
    });
    return text;
}
