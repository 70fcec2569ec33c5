// The online match HUD: the versus card with its drawn backdrop and fade, the
// connection line and panel, the frame-rate text, and the flag markup. The
// online client and the host call these every frame: nothing is rewritten
// unless its text changed.

#include "host/menu/menu_hud.h"

#include <SDL3/SDL.h>

#include <RmlUi/Core/ElementText.h>
#include <RmlUi/Core/ElementUtilities.h>
#include <RmlUi/Core/StreamMemory.h>
#include <RmlUi/Core/StyleSheetContainer.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "host/menu/game_menu.h"
#include "host/menu/game_menu_private.h"
#include "host/menu/page_markup.h"
#include "tr/lookup.h"

// Entries three characters apart that start with two lower-case letters. An entry's place is also
// its cell in the atlas, so the codes and the image must keep the same order.
const std::string_view flag_codes =
#include "flag_codes.inc"
    ;

namespace {

// The flag atlas's cells: 20 a row, 50 x 38, the flag 48 x 36 one pixel in.
constexpr int flag_columns = 20;
constexpr int flag_cell_w = 50, flag_cell_h = 38;

std::string decimal(long long v) { return std::to_string(v); }

// The format must take exactly one double; the result is cut at 63 characters.
std::string printed(const char* format, double v) {
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

/// At most 10 bytes: longer texts keep 9 and an ellipsis.
std::string shortened(const std::string& text) { return text.size() > 10 ? text.substr(0, 9) + "…" : text; }

} // namespace

// The country's place in flag_codes, or -1 for a code that isn't two characters long or isn't
// listed.
int country_index(std::string_view code) {
    if (code.size() != 2) return -1;
    // Setting this bit turns ASCII capitals into small letters, so "SE" and "se" find the same
    // entry.
    const char a = static_cast<char>(code[0] | 0x20), b = static_cast<char>(code[1] | 0x20);
    for (std::size_t i = 0; i + 1 < flag_codes.size(); i += 3)
        if (flag_codes[i] == a && flag_codes[i + 1] == b) return static_cast<int>(i / 3);
    return -1;
}

// The sprite's name is taken from the table, not from the caller's text, so it matches the name
// that flag_sprite_sheet() declares. An unknown code gives no image.
std::string flag_img(const std::string& code) {
    const int i = country_index(code);
    if (i < 0) return {};
    return "<img class=\"vflag\" sprite=\"flag-" + std::string(flag_codes.substr(static_cast<std::size_t>(i) * 3, 2)) +
           "\"/>";
}

// An empty text gives no element at all, not an empty box. The text is escaped, but side goes in
// as it stands.
std::string side_label(const char* side, const std::string& text) {
    if (text.empty()) return {};
    return std::string("<div class=\"ft ") + side + "\">" + escape_markup(text) + "</div>";
}

// The width is in design units. A null or empty label leaves out the label's span; label and value
// are escaped, classes are not.
std::string stat_cell(const char* label, const std::string& value, int width, const char* classes) {
    std::string s = std::string("<div class=\"c ") + classes + "\" style=\"width: " + decimal(width) + "dp;\">";
    if (label && *label) s += std::string("<span class=\"l\">") + escape_markup(label) + "</span>";
    return s + "<span class=\"v\">" + escape_markup(value) + "</span></div>";
}

// The result depends on info alone, because vs() compares it with the last markup to tell whether
// the card has changed.
std::string vs_markup_of(const vs_info& info) {
    std::string m;
    m += "<div class=\"fl left\">" + flag_img(info.left_country) + "</div><div class=\"pl left\">" +
         escape_markup(info.left_plate) + "</div><div class=\"nm left\">" + escape_markup(info.left_name) + "</div>" +
         side_label("left", info.left_ziraved);
    m += "<div class=\"fl right\">" + flag_img(info.right_country) + "</div><div class=\"pl right\">" +
         escape_markup(info.right_plate) + "</div><div class=\"nm right\">" + escape_markup(info.right_name) +
         "</div>" + side_label("right", info.right_ziraved);
    m += "<div class=\"badge\"><div>VS</div></div><div class=\"bar";
    // Without a second text the bar gets the class "one"; the empty "sub" element is still
    // written.
    if (info.sub.empty()) m += " one";
    m += "\"><div class=\"line";
    if (info.relay) m += " relay";
    m += "\"><span class=\"dot\"></span>" + escape_markup(info.line) + "</div><div class=\"sub\">" +
         escape_markup(info.sub) + "</div></div>";
    return m;
}

// Builds the panel's rows and hands the panel's class names back through classes, which is set on
// both return paths. dot is written in unescaped.
std::string net_stats_markup(const net_stats& stats, const char* dot, std::string& classes) {
    const std::string name = shortened(stats.name);
    const std::string next = shortened(stats.next);
    // Counts are capped because the cells have fixed widths; ping is limited in the same way
    // below.
    const std::string watchers = decimal(std::min(stats.watchers, 99999));
    const std::string w = stats.watchers > 0 ? stat_cell(tr::c_str(tr::CELL_WATCHING), watchers, 112, "eye") : "";
    const std::string x = next.empty() ? ""
                                       : stat_cell(tr::c_str(tr::ROOM2_TAG_NEXT), next, 150,
                                                   stats.next_is_me ? "next me" : "next");
    // A watcher gets a single row without ping or route, and its state is only good or fair: a
    // level of 2 still gives "fair" here.
    if (stats.watching) {
        const std::string title = stats.watchers > 0 ? tr::format(tr::CELL_WATCHING_N, {{"n", watchers}})
                                                     : tr::get(tr::CELL_WATCHING);
        const std::string m = stats.mid.empty() ? "" : stat_cell("", stats.mid, 220, "mid");
        classes = stats.level > 0 ? "cells fair" : "cells good";
        return "<div class=\"row\"><div class=\"c name\" style=\"width: 166dp;\"><span class=\"v\">" +
               escape_markup(title) + "</span><span class=\"dot\">" + dot + "</span></div>" + m + x + "</div>";
    }
    std::string row = "<div class=\"row\"><div class=\"c name\" style=\"width: 118dp;\"><span class=\"v\">" +
                      escape_markup(name) + "</span><span class=\"dot\">" + dot + "</span></div>";
    // An interruption takes the place of ping, delay and rollbacks, and further down it also
    // leaves out the details row and forces "poor", whatever the level.
    if (stats.interrupted) {
        row += stat_cell("", tr::get(tr::CELL_INTERRUPTED), 222, "lost");
    } else {
        row += stat_cell(tr::c_str(tr::CELL_PING), decimal(std::min(stats.ping, 9999)), 86, "");
        row += stat_cell(tr::c_str(tr::CELL_DELAY), decimal(stats.delay), 76, "");
        row += stat_cell(tr::c_str(tr::CELL_RB), decimal(stats.rollbacks), 50, "");
    }
    row += stats.relay ? stat_cell("", tr::get(tr::CELL_RELAY), 78, "via relay")
                       : stat_cell("", tr::get(tr::CELL_DIRECT), 78, "via direct");
    row += w + x + "</div>";
    std::string markup;
    if (stats.details && !stats.interrupted)
        markup = "<div class=\"row two\">" + stat_cell(tr::c_str(tr::CELL_JITTER), printed("%.0f", stats.jitter), 92, "") +
                 stat_cell(tr::c_str(tr::CELL_RB_AVG), printed("%.1f", stats.rollback_avg), 92, "") +
                 stat_cell(tr::c_str(tr::CELL_AHEAD), printed("%+.1f", stats.ahead), 86, "") +
                 stat_cell(tr::c_str(tr::CELL_FRAME), printed("%.1f", stats.frame), 92, "") + "</div>";
    // The details come first in the markup, ahead of the main row.
    markup += row;
    if (stats.interrupted) classes = "cells poor";
    else classes = stats.level <= 0 ? "cells good" : stats.level == 1 ? "cells fair" : "cells poor";
    // The level maps to good at 0 or below, fair at 1 and poor above, as in set_net().
    return markup;
}

// Declares one sprite for each entry of flag_codes, under the names that flag_img() refers to.
std::string flag_sprite_sheet() {
    std::string s = "@spritesheet flags {\n\tsrc: flags.png;\n";
    for (std::size_t i = 0; i * 3 + 1 < flag_codes.size(); ++i) {
        // Entry 23 is in column 3 of row 1: x is 3 * 50 + 1 = 151 and y is 1 * 38 + 1 = 39. The 1
        // skips the cell's margin.
        const int x = static_cast<int>(i % flag_columns) * flag_cell_w + 1;
        const int y = static_cast<int>(i / flag_columns) * flag_cell_h + 1;
        s += "\tflag-" + std::string(flag_codes.substr(i * 3, 2)) + ": " + decimal(x) + "px " + decimal(y) +
             "px 48px 36px;\n";
    }
    return s + "}\n";
}

void game_menu::add_flag_sprites(Rml::ElementDocument* doc, const std::string& assets) {
    if (!doc || !doc->GetStyleSheetContainer()) return;
    // The sheet's image is found beside the documents' own style sheets.
    const std::string sheet = flag_sprite_sheet();
    Rml::StreamMemory stream(reinterpret_cast<const Rml::byte*>(sheet.data()), sheet.size());
    // flags.png is named relative to this address; no such style sheet needs to exist.
    stream.SetSourceURL(Rml::URL(assets + "/ui/flags.rcss"));
    Rml::StyleSheetContainer flags;
    // If the sheet can't be read, the document keeps its styles as they were.
    if (!flags.LoadStyleSheetContainer(&stream)) return;
    // Combined with the document's present styles, because setting the flags' container alone
    // would replace them.
    doc->SetStyleSheetContainer(doc->GetStyleSheetContainer()->CombineStyleSheetContainer(flags));
}

// Shows the card for the given time. The same card repeated while it is up just moves its end:
// called at 10000 ms for 3 seconds it ends at 13000, and again at 11000 at 14000. It is never cut
// shorter by a later call.
void game_menu::vs(const vs_info& info, double seconds) {
    Rml::Element* e = element(p->overlay_doc, "vs");
    if (!e) return;
    const std::string markup = vs_markup_of(info);
    const u64 now = now_ms();
    const u64 ms = static_cast<u64>(seconds * 1000.0);
    if (now < vs_until && markup == vs_markup) {
        vs_until = std::max(vs_until, now + ms);
        return;
    }
    vs_markup = markup;
    e->SetInnerRML(markup);
    // fit_vs_names() measures the names, so they must be laid out first.
    p->overlay_doc->UpdateDocument();
    fit_vs_names(e);
    e->SetProperty("visibility", "visible");
    // Goes with the "visible" just set. If the menu is open, vs_follow_menu() sees the difference
    // and hides the card again.
    vs_menu_state = false;
    // The fade-in starts only when no card was up. A card whose text changes keeps its old start
    // and doesn't fade in again.
    if (now >= vs_until) {
        vs_from = now;
        vs_until = now + ms;
    } else {
        vs_until = std::max(vs_until, now + ms);
    }
}

// Shrinks a name that doesn't fit its half of the window. The elements must be freshly written: a
// name that was shrunk before would be measured at its reduced size.
void game_menu::fit_vs_names(Rml::Element* vs_element) {
    const float dp = p->context->GetDensityIndependentPixelRatio();
    // Half the window less 162 design units. At 1280 pixels and a ratio of 1 that leaves 478.
    const float room = static_cast<float>(p->context->GetDimensions().x) * 0.5f - 162.0f * dp;
    for (int i = 0; i < vs_element->GetNumChildren(); ++i) {
        Rml::Element* child = vs_element->GetChild(i);
        if (!child->IsClassSet("nm")) continue;
        // The layout caps a box at the window's width: a name longer than that
        // is measured by its text, so that it shrinks far enough.
        float width = child->GetOffsetWidth();
        // An empty name has no text child; the cast then gives null and the box's width stands.
        if (auto* text = dynamic_cast<Rml::ElementText*>(child->GetFirstChild()))
            width = std::max(width, static_cast<float>(Rml::ElementUtilities::GetStringWidth(child, text->GetText())));
        if (width <= room) continue;
        // Never below 30 %, even when the room is gone (a tiny window).
        const float scale = std::max(room / width, 0.3f);
        // The scale applies to 92 dp, so the style sheet must set the names at that size. A name
        // 600 wide with room for 478 gets 0.797 * 92, about 73.3 pixels; the floor of 0.3 is 27.6
        // dp.
        child->SetProperty("font-size", printed("%f", static_cast<double>(scale * 92.0f * dp)) + "px");
    }
}

// Moves the end to now, so vs_expire() hides the card at its next call. 0 means that no card is up
// and is left alone.
void game_menu::end_vs() {
    if (vs_until != 0) vs_until = now_ms();
}

// Hides the card once its time is over and sets the end to 0, so that later calls return at once.
void game_menu::vs_expire(u64 now) {
    if (vs_until == 0 || now < vs_until) return;
    vs_until = 0;
    if (Rml::Element* e = element(p->overlay_doc, "vs")) e->SetProperty("visibility", "hidden");
}

// Hides the card while the menu is shown and brings it back afterwards if its time isn't over.
// vs_menu_state remembers the last state applied, so the property is set only on a change.
void game_menu::vs_follow_menu() {
    Rml::Element* e = element(p->overlay_doc, "vs");
    if (!e || vs_until == 0 || shown == vs_menu_state) return;
    vs_menu_state = shown;
    e->SetProperty("visibility", shown ? "hidden" : "visible");
}

void game_menu::net_follow_menu() {
    if (!p->overlay_doc) return;
    // The overlay's body: the style sheet moves the connection element by these.
    const bool screen = shown && !stack.empty() && stack.back().screen;
    // "menu" and "screen" exclude each other, and both are off while the menu is hidden.
    p->overlay_doc->SetClass("menu", shown && !screen);
    p->overlay_doc->SetClass("screen", screen);
}

// An empty text clears the line, its dot included. The level picks the classes: good at 0 or
// below, fair at 1, poor above.
void game_menu::set_net(const std::string& text, int level) {
    // The hosting lines space their parts with runs of spaces.
    const std::string markup = text.empty() ? std::string() : "<span class=\"dot\"></span>" + spaced_markup(text);
    set_net_markup(markup, level <= 0 ? "plain good" : level == 1 ? "plain fair" : "plain poor");
}

// Both set_net() and set_net_stats() end here, so a switch between line and panel is seen as a
// change like any other.
void game_menu::set_net_markup(const std::string& markup, const char* classes) {
    // Tested before the key is stored, so a text that came too early for the overlay is still
    // written later.
    if (!p->overlay_doc) return;
    // The classes are part of the key: the same text at another level must be written again.
    std::string key = markup + "\n" + classes;
    if (key == net_key) return;
    net_key = std::move(key);
    if (Rml::Element* e = element(p->overlay_doc, "net")) {
        e->SetInnerRML(markup);
        e->SetClassNames(classes);
    }
}

void game_menu::set_net_stats(const net_stats& stats) {
    std::string classes;
    // The dot depends on whether the monospaced face was loaded; otherwise a plain bullet is used.
    const std::string markup = net_stats_markup(stats, p->mono_font ? "●" : "•", classes);
    set_net_markup(markup, classes.c_str());
}

// As with the connection line, an unchanged text returns before the document is touched.
void game_menu::set_fps(const std::string& text) {
    if (!p->overlay_doc || text == fps_text) return;
    fps_text = text;
    if (Rml::Element* e = element(p->overlay_doc, "fps")) e->SetInnerRML(escape_markup(text));
}

// Rises from 0 to 1 over the first 250 ms and falls over the last 250. For a card from 1000 to
// 4000 it is 0.4 at 1100 and 0.2 at 3950. With no card up the end is 0, and so is the result.
float game_menu::vs_fade(u64 now) const {
    // Unsigned clocks: a start in the future or an end past counts as 0.
    const double in = now >= vs_from ? static_cast<double>(now - vs_from) : 0.0;
    const double out = vs_until > now ? static_cast<double>(vs_until - now) : 0.0;
    return static_cast<float>(std::min(std::min(in, out) / 250.0, 1.0));
}

namespace {

/// The versus backdrop's geometry for a w x h output at opacity v: the two
/// plates, the band and its white line, then the disc over them.
void draw_vs_backdrop(SDL_Renderer* r, int w, int h, float v, std::vector<SDL_Vertex>& dv, std::vector<int>& di) {
    // Pixels per unit of a 1280 x 720 design, limited by the tighter side: 1.5 at 1920 x 1080. The
    // shapes still span the full width and height in other proportions.
    const float g = std::min(static_cast<float>(w) / 1280.0f, static_cast<float>(h) / 720.0f);
    const float o = static_cast<float>(w) / 2, fw = static_cast<float>(w), fh = static_cast<float>(h);
    const auto vertex = [v](float x, float y, int r, int gr, int b, float alpha = 1.0f) {
        return SDL_Vertex{{x, y}, {r / 255.0f, gr / 255.0f, b / 255.0f, v * alpha}, {0, 0}};
    };
    SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);

    // Four corners for each shape, drawn in this order. The two plates share a slanted edge, from
    // 60 units right of the middle at the top to 60 left of it at 560 units down.
    const std::array<SDL_Vertex, 16> quads = {
        vertex(0, 0, 244, 210, 76), vertex(o + 60 * g, 0, 242, 178, 62),
        vertex(o - 60 * g, 560 * g, 240, 146, 46), vertex(0, 560 * g, 241, 165, 53),
        vertex(o + 60 * g, 0, 52, 69, 160), vertex(fw, 0, 59, 79, 176),
        vertex(fw, 560 * g, 36, 48, 107), vertex(o - 60 * g, 560 * g, 26, 34, 80),
        vertex(0, 560 * g, 11, 16, 38), vertex(fw, 560 * g, 11, 16, 38),
        vertex(fw, fh, 11, 16, 38), vertex(0, fh, 11, 16, 38),
        vertex(0, 560 * g, 255, 255, 255), vertex(fw, 560 * g, 255, 255, 255),
        vertex(fw, 563 * g, 255, 255, 255), vertex(0, 563 * g, 255, 255, 255)};
    std::array<int, 24> quad_indices{};
    for (int q = 0; q < 4; ++q) {
        const int b = 4 * q;
        // Two triangles for each quad, both from its first corner: quad 1 gives 4, 5, 6 and 4, 6,
        // 7.
        const std::array<int, 6> one = {b, b + 1, b + 2, b, b + 2, b + 3};
        std::copy(one.begin(), one.end(), quad_indices.begin() + 6 * q);
    }
    SDL_RenderGeometry(r, nullptr, quads.data(), 16, quad_indices.data(), 24);

    // The disc: dark within 65 units, a white rim to 70, each edge soft over 1.5 pixels.
    constexpr int steps = 160;
    // Half of the plates' 560 units, so the disc sits on the middle of the slanted edge.
    const float cy = 280 * g;
    // Each edge is a pair of rings 0.75 pixels either side of its radius. Between the first two
    // the colour runs from dark to white, the next two bound the solid rim, and the last fades to
    // nothing.
    const float radii[4] = {65 * g - 0.75f, 65 * g + 0.75f, 70 * g - 0.75f, 70 * g + 0.75f};
    const int shade[4] = {11, 255, 255, 255};
    const int shade_g[4] = {16, 255, 255, 255};
    const int shade_b[4] = {38, 255, 255, 255};
    const float alphas[4] = {1, 1, 1, 0};
    // Corners depend on size and opacity and are rebuilt on each call; clearing keeps the vector's
    // memory.
    dv.clear();
    dv.push_back(vertex(o, cy, 11, 16, 38));
    constexpr float pi = std::numbers::pi_v<float>;
    for (int ring = 0; ring < 4; ++ring)
        for (int k = 0; k < steps; ++k) {
            const float a = static_cast<float>(k) * 2 * pi / steps;
            dv.push_back(vertex(o + radii[ring] * std::cos(a), cy + radii[ring] * std::sin(a), shade[ring], shade_g[ring],
                                shade_b[ring], alphas[ring]));
        }
    // The indices depend on steps alone, so they are built once and kept. Corner 0 is the centre,
    // and point k of a ring is at 1 + 160 * ring + k.
    if (di.empty()) {
        // The dark middle as a fan around the centre. The remainder closes the circle: the last
        // triangle is 0, 160, 1.
        for (int k = 0; k < steps; ++k) di.insert(di.end(), {0, 1 + k, 1 + (k + 1) % steps});
        for (int band = 0; band < 3; ++band) {
            // The first corner of the band's inner ring; its outer ring starts steps later.
            const int s = 1 + steps * band;
            for (int k = 0; k < steps; ++k) {
                const int k1 = (k + 1) % steps;
                di.insert(di.end(), {s + k, s + steps + k, s + steps + k1, s + k, s + steps + k1, s + k1});
            }
        }
    }
    SDL_RenderGeometry(r, nullptr, dv.data(), static_cast<int>(dv.size()), di.data(), static_cast<int>(di.size()));
}

/// The backdrop at full opacity into a new w x h texture; null when the
/// renderer cannot draw into one.
SDL_Texture* make_vs_backdrop(SDL_Renderer* r, int w, int h, std::vector<SDL_Vertex>& dv, std::vector<int>& di) {
    // The plates and the band cover every pixel: the texture ends opaque.
    SDL_Texture* t = texture_drawn_by(r, w, h, [&] {
        // Opacity 1 here, since the fade is applied when the texture is shown.
        draw_vs_backdrop(r, w, h, 1.0f, dv, di);
        return true;
    });
    // Without blending, the alpha set in draw_vs_badge() would have no effect and the backdrop
    // couldn't fade.
    if (t) SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    return t;
}

} // namespace

// Draws the backdrop and gives the card's text element the same opacity, so that both fade
// together.
void game_menu::draw_vs_badge(int w, int h) {
    if (w <= 0 || h <= 0) return;
    const float v = vs_fade(now_ms());
    SDL_Renderer* r = p->renderer;
    // SDL's software renderer fills a triangle whose corners differ in colour
    // pixel by pixel: the backdrop cost about 10 ms a pass at 1280 x 720, more
    // than the rest of the pass. It is the same every pass but for its fade,
    // so there it is drawn once a size and shown with the fade as its alpha.
    const bool software = p->render && p->render->is_software();
    // Made again when the size changes. If no texture could be made it is tried again on the next
    // pass, and the backdrop is drawn directly meanwhile.
    if (software && (!p->vs_backdrop || p->vs_backdrop_w != w || p->vs_backdrop_h != h)) {
        p->vs_backdrop.reset(make_vs_backdrop(r, w, h, p->badge_vertices, p->badge_indices));
        p->vs_backdrop_w = w;
        p->vs_backdrop_h = h;
    }
    if (software && p->vs_backdrop) {
        const SDL_FRect all{0, 0, static_cast<float>(w), static_cast<float>(h)};
        SDL_SetTextureAlphaModFloat(p->vs_backdrop.get(), v);
        SDL_RenderTexture(r, p->vs_backdrop.get(), nullptr, &all);
    } else {
        draw_vs_backdrop(r, w, h, v, p->badge_vertices, p->badge_indices);
    }
    if (Rml::Element* e = element(p->overlay_doc, "vs")) e->SetProperty("opacity", printed("%f", v));
}

// Draws and presents one whole frame while a card is up, for long work outside the normal frame
// loop. Since it pumps SDL's events, call it on the main thread.
void vs_boot_progress(game_menu& menu, SDL_Renderer* renderer) {
    SDL_PumpEvents();
    const u64 now = menu.now_ms();
    if (now >= menu.vs_until) return;
    // Keeps the end at least a second away. That is more than the 250 ms of the fade, so the card
    // doesn't start to fade out while the work goes on.
    menu.vs_until = std::max(menu.vs_until, now + 1000);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    menu.render(false);
    SDL_RenderPresent(renderer);
}
