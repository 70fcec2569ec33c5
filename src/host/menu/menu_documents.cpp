// Writing the top page into the documents, and the reading of the laid-out
// documents that navigation needs: scrolling, the note's fit, a screen page's
// scroll place, and spatial moves on screen pages.

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "host/menu/game_menu.h"
#include "host/menu/game_menu_private.h"
#include "host/menu/menu_walk.h"
#include "host/menu/page_markup.h"
#include "tr/lookup.h"

std::string game_menu::escape(const std::string& text) { return escape_markup(text); }

// Row 3, selected and with the classes "sub", gets the classes "row sub selected" and the id "r3".
// row_element() finds rows by that id, so the two must agree on its form.
std::string game_menu::row_attrs(int row, int selected_row, const std::string& classes) {
    std::string out = "class=\"row";
    if (!classes.empty()) out += " " + classes;
    if (row == selected_row) out += " selected";
    out += "\" id=\"r";
    out += std::to_string(row);
    return out + "\"";
}

// Writes the top page afresh after noting its rows, depth and title as the ones written. With the
// menu hidden the documents are still written, but their visibility is left alone.
void game_menu::rebuild() {
    if (stack.empty()) return;
    const menu_page& top = stack.back();
    shown_rows.clear();
    for (const menu_item& row : top.rows) shown_rows.emplace_back(row.key, row.label);
    shown_depth = stack.size();
    shown_title = top.title;

    // A screen page without a loaded screen document falls back on the list page, the same choice
    // as page_doc() makes.
    const bool as_screen = top.screen && p->screen_doc;
    if (shown) {
        Rml::ElementDocument* show = as_screen ? p->screen_doc : p->menu_doc;
        Rml::ElementDocument* hide = as_screen ? p->menu_doc : p->screen_doc;
        if (show) show->Show();
        if (hide) hide->Hide();
        // Done after Show, so that the overlay stays above the document just shown.
        if (p->overlay_doc) p->overlay_doc->PullToFront();
    }
    update_text_input();
    if (as_screen) write_screen_page();
    else write_list_page();
}

// The rows must be written before scroll_to_selected() and show_note(): the first looks the
// selected row up by its id, and both measure the new layout.
void game_menu::write_list_page() {
    const menu_page& top = stack.back();
    if (Rml::Element* crumb = element(p->menu_doc, "crumb")) crumb->SetInnerRML(breadcrumb_markup(stack));
    if (Rml::Element* rows = element(p->menu_doc, "rows"))
        rows->SetInnerRML(rows_markup(top, selected, capture_hook ? selected : -1));
    pointer_moved = false;
    scroll_to_selected();
    show_note();
    sync_overlay(false);
}

void game_menu::write_screen_page() {
    Rml::Element* screen = element(p->screen_doc, "screen");
    if (!screen) return;
    const menu_page& top = stack.back();
    // Set before the page's screen function is called below.
    screen_height = static_cast<int>(std::lround(layout_height()));
    screen->SetInnerRML(top.screen(selected, pad_mode));
    pointer_moved = false;
    // screen_row_shown() reads laid-out sizes, so the new markup needs a layout first.
    p->screen_doc->UpdateDocument();

    // A selection whose element is gone moves to a shown row.
    if (!screen_row_shown(selected)) {
        // The page's start row is preferred, then the first shown row that isn't an info row. If
        // neither exists, the selection stays as it is.
        int replacement = -1;
        if (top.start_row >= 0 && screen_row_shown(top.start_row)) {
            replacement = top.start_row;
        } else {
            for (std::size_t i = 0; i < top.rows.size(); ++i)
                if (!top.rows[i].info && screen_row_shown(static_cast<int>(i))) {
                    replacement = static_cast<int>(i);
                    break;
                }
        }
        if (replacement >= 0 && replacement != selected) {
            selected = replacement;
            // The markup depends on the selection, so it is written a second time for the
            // replacement.
            screen->SetInnerRML(top.screen(selected, pad_mode));
            p->screen_doc->UpdateDocument();
        }
    }

    // Scroll containers: a new page starts at the top; all share one kept offset.
    if (top.title != scroll_title) {
        scroll_title = top.title;
        scroll_top = 0;
    }
    // Looked up only now, because the second write above would have destroyed an element found
    // earlier.
    Rml::Element* chosen = row_element(p->screen_doc, selected);
    walk_elements(p->screen_doc, false, [&](Rml::Element* box) {
        if (!box->IsClassSet("scrolls")) return;
        p->screen_doc->UpdateDocument();
        box->SetScrollTop(scroll_top);
        const Rml::Variant* attribute = box->GetAttribute("data-row");
        // An attribute of another type counts as missing.
        const std::string row_text = attribute && attribute->GetType() == Rml::Variant::STRING
                                         ? attribute->GetReference<Rml::String>()
                                         : std::string();
        // "data-row" names the row to put at the top, in heights of the first child: 5 with
        // children 24 pixels high scrolls to 120. It takes precedence over following the
        // selection.
        if (!row_text.empty() && box->GetNumChildren() > 0) {
            box->SetScrollTop(static_cast<float>(std::strtol(row_text.c_str(), nullptr, 10)) *
                              box->GetChild(0)->GetOffsetHeight());
        } else if (chosen && is_inside(chosen, box)) {
            const float s = box->GetScrollTop();
            // The chosen row's top within the scrolled content: its distance from the box's top
            // edge on screen plus the present scroll offset.
            const float t = chosen->GetAbsoluteOffset(Rml::BoxArea::Border).y -
                            box->GetAbsoluteOffset(Rml::BoxArea::Padding).y + s;
            const float h = chosen->GetOffsetHeight(), c = box->GetClientHeight();
            if (h > 0) {
                // Offsets snap to whole row heights so that the top row isn't cut. With h 30 and c
                // 100, going up to t 30 gives 30; going down to t 90 from 0 needs 20 more pixels,
                // which round up to 30. The 0.01 keeps a float error from adding or losing a row.
                if (t < s) box->SetScrollTop(std::floor(t / h + 0.01f) * h);
                else if (t + h > c + s) box->SetScrollTop(std::ceil((t + h - c) / h - 0.01f) * h);
            }
        }
        // Read back from the box, since it limits the offset to its scroll range. A further
        // container starts from this value, and the last one walked leaves the offset kept for the
        // next write.
        scroll_top = box->GetScrollTop();
        const float top_edge = box->GetAbsoluteOffset(Rml::BoxArea::Padding).y;
        const float bottom_edge = top_edge + box->GetClientHeight();
        for (int i = 0; i < box->GetNumChildren(); ++i) {
            Rml::Element* child = box->GetChild(i);
            const float y = child->GetAbsoluteOffset(Rml::BoxArea::Border).y;
            // Marks children that are partly or wholly outside the visible part, with half a pixel
            // allowed for rounding.
            child->SetClass("cut", y < top_edge - 0.5f || y + child->GetOffsetHeight() > bottom_edge + 0.5f);
        }
        const bool up = scroll_top > 0.5f;
        // At offset 30, with 100 pixels shown of 160, 130 is below 159.5 and there is more to see
        // below.
        const bool down = scroll_top + box->GetClientHeight() < box->GetScrollHeight() - 0.5f;
        for (Rml::Element* e : {box, box->GetParentNode()}) {
            if (!e) continue;
            e->SetClass("more-up", up);
            e->SetClass("more-down", down);
        }
    });
    sync_overlay(true);
}

// An element that exists but has no width counts as not shown. The screen document must be laid
// out before the call.
bool game_menu::screen_row_shown(int row) {
    Rml::Element* e = row_element(p->screen_doc, row);
    return e && e->GetBox().GetSize(Rml::BoxArea::Border).x > 0;
}

// Moves the selection to the cheapest row in the direction (dx, dy), measured between centres.
// Info rows and rows without a box are skipped; if the selected row has no box or nothing lies
// that way, nothing changes.
void game_menu::move_spatial(int dx, int dy) {
    if (!p->screen_doc || stack.empty()) return;
    p->screen_doc->UpdateDocument();
    const auto centre_of = [&](int row, Rml::Vector2f& centre) {
        Rml::Element* e = row_element(p->screen_doc, row);
        if (!e) return false;
        const Rml::Vector2f size = e->GetBox().GetSize(Rml::BoxArea::Border);
        if (size.x <= 0 || size.y <= 0) return false;
        centre = e->GetAbsoluteOffset(Rml::BoxArea::Border) + size * 0.5f;
        return true;
    };
    Rml::Vector2f here;
    if (!centre_of(selected, here)) return;
    const std::vector<menu_item>& rows = stack.back().rows;
    int best = -1;
    float best_cost = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int row = static_cast<int>(i);
        Rml::Vector2f there;
        if (row == selected || rows[i].info || !centre_of(row, there)) continue;
        const float ex = there.x - here.x, ey = there.y - here.y;
        const float along = ex * static_cast<float>(dx) + ey * static_cast<float>(dy);
        // Behind, level, or nearer than 4 pixels in the direction of the move.
        if (along < 4) continue;
        // Distance sideways counts three times. Moving right, a row 100 ahead and 20 off the line
        // costs 160, so one 150 straight ahead wins. On a tie the earlier row is kept.
        const float cost = along + 3 * (std::fabs(static_cast<float>(dx) * ey) + std::fabs(ex * static_cast<float>(dy)));
        if (best < 0 || cost < best_cost) {
            best = row;
            best_cost = cost;
        }
    }
    if (best >= 0) select(best);
}

void game_menu::scroll_to_selected() {
    Rml::Element* rows = element(p->menu_doc, "rows");
    Rml::Element* row = row_element(p->menu_doc, selected);
    if (!rows || !row) return;
    p->menu_doc->UpdateDocument();
    if (rows->GetScrollHeight() > rows->GetClientHeight() + 1.5f && !stack.empty() &&
        stack.back().title != p->unfit_title) {
        // Each page is reported once until another page overflows.
        p->unfit_title = stack.back().title;
        std::fprintf(stderr, "menu: the page \"%s\" doesn't fit: its rows scroll\n", p->unfit_title.c_str());
    }
    // Scrolls just far enough, without snapping to rows: a row at 300 of height 30 in a box of 200
    // scrolls to 130. A row already in view moves nothing.
    const float t = row->GetOffsetTop(), h = row->GetOffsetHeight(), c = rows->GetClientHeight();
    const float s = rows->GetScrollTop();
    if (t < s) rows->SetScrollTop(t);
    else if (t + h > c + s) rows->SetScrollTop(t + h - c);
}

// The capture prompt takes precedence, then the selected row's help, then the page's own note.
void game_menu::show_note() {
    Rml::Element* note = element(p->menu_doc, "note");
    if (!note) return;
    std::string text;
    if (capture_hook) {
        text = "<span class=\"key\">" + wrapping_markup(capture_prompt) + "</span>";
    } else {
        const menu_page* top = stack.empty() ? nullptr : &stack.back();
        // A negative selection turns into a huge unsigned number and fails the size test.
        if (top && static_cast<unsigned>(selected) < top->rows.size() &&
            !top->rows[static_cast<std::size_t>(selected)].help.empty())
            text = wrapping_markup(top->rows[static_cast<std::size_t>(selected)].help);
        else if (top)
            text = wrapping_markup(top->note);
    }
    note->SetInnerRML(text);
    // The sizes set for an earlier text are removed, so that this one is measured at the style
    // sheet's size.
    note->RemoveProperty("font-size");
    note->RemoveProperty("line-height");
    // A help text that overflows (translations run longer, and a few English
    // helps say much) is set smaller, down to 14 dp.
    p->menu_doc->UpdateDocument();
    const float dp = p->context ? p->context->GetDensityIndependentPixelRatio() : 1.0f;
    // Tries 17, 16, 15 and 14 dp until the text fits, with a layout after each step because the
    // test reads the new height. At a ratio of 1.5, 16 gives a font of 24 pixels and a line height
    // of 26.67. A text too long even at 14 stays cut, which page_fit() reports.
    for (int n = 17; n >= 14 && note->GetScrollHeight() > note->GetClientHeight() + 1; --n) {
        char size[64], line[64];
        std::snprintf(size, sizeof size, "%fpx", static_cast<double>(dp * static_cast<float>(n)));
        std::snprintf(line, sizeof line, "%fpx", static_cast<double>(dp * static_cast<float>(n) * 20 / 18));
        note->SetProperty("font-size", size);
        note->SetProperty("line-height", line);
        p->menu_doc->UpdateDocument();
    }
}

// The row's border box in window pixels. On false the four outputs are left untouched.
bool game_menu::row_box(int row, float& left, float& top, float& right, float& bottom) {
    if (!shown || !p->context || stack.empty()) return false;
    p->context->Update();
    Rml::Element* e = row_element(p->page_doc(&stack.back()), row);
    // A row inside a hidden ancestor counts as hidden too.
    if (!e || !e->IsVisible(true)) return false;
    const Rml::Vector2f at = e->GetAbsoluteOffset(Rml::BoxArea::Border);
    const Rml::Vector2f size = e->GetBox().GetSize(Rml::BoxArea::Border);
    left = at.x;
    top = at.y;
    right = at.x + size.x;
    bottom = at.y + size.y;
    return true;
}
