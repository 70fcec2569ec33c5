// The overlay drawn every frame: the toast with its clock, the notice card
// with its turning ring, and the banner. Callers may repeat the same texts
// every frame: nothing is rewritten unless a text or a visibility changed.

#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "host/menu/game_menu.h"
#include "host/menu/game_menu_private.h"
#include "host/menu/page_markup.h"

namespace {

const char* const nothing_key = "\n\n";

} // namespace

bool game_menu::inline_page() const {
    return screen_page() && stack.back().inline_notices;
}

bool game_menu::screen_page() const {
    return shown && !stack.empty() && stack.back().screen && p->screen_doc;
}

void game_menu::settle_toast_clock(u64 now) {
    // The toast keeps its remaining time while it can't be seen; an overdue one keeps a last moment.
    if (toast_until == 0) return;
    toast_left = now < toast_until ? static_cast<double>(toast_until - now) / 1000.0 : 0.01;
    toast_until = 0;
}

void game_menu::run_toast_clock(u64 now) {
    if (vs_until != 0 || notice_key != nothing_key) {
        settle_toast_clock(now);
        return;
    }
    if (toast_left > 0 && (!shown || inline_page())) {
        toast_until = now + static_cast<u64>(1000.0 * toast_left);
        toast_left = 0;
    }
    if (toast_until != 0 && now >= toast_until) toast("", 4.0);
}

void game_menu::toast(const std::string& text, double seconds) {
    if (!p->overlay_doc) return;
    if (Rml::Element* e = element(p->overlay_doc, "toast"))
        e->SetInnerRML(text.empty() ? std::string() : "<span>" + wrapping_markup(text) + "</span>");
    toast_text = text;
    toast_until = 0;
    toast_left = text.empty() ? 0 : seconds;
    sync_overlay(true);
}

void game_menu::notice(const std::string& title, const std::string& sub, const std::string& small) {
    const std::string key = title + "\n" + sub + "\n" + small;
    if (!p->overlay_doc || key == notice_key) return;
    notice_key = key;
    if (Rml::Element* e = element(p->overlay_doc, "notice")) {
        e->SetInnerRML(notice_markup(title, sub, small));
        e->SetProperty("visibility", title.empty() ? "hidden" : "visible");
    }
    sync_overlay(true);
}

void game_menu::banner(const std::string& title, const std::string& sub, const std::string& key) {
    const std::string k = title + "\n" + sub + "\n" + key;
    if (!p->overlay_doc || k == banner_key) return;
    banner_key = k;
    if (Rml::Element* e = element(p->overlay_doc, "banner")) {
        e->SetInnerRML(banner_markup(title, sub, key));
        e->SetProperty("visibility", title.empty() ? "hidden" : "visible");
    }
}

void game_menu::sync_overlay(bool force) {
    if (!p->overlay_doc) return;
    // A full-screen page fills the window with its buttons and key hints: what the overlay would show
    // goes into the page's own note, in the strip the page keeps free under its screen.
    const bool a = screen_page();
    const bool n = notice_key != nothing_key;
    const bool v = vs_until != 0;
    const bool t = !toast_text.empty();
    const bool toast_seen = t && !n && !v && !a;
    const bool card_seen = n && !a;
    std::string signature;
    signature += a ? 'o' : '-';
    signature += toast_seen ? 'v' : '-';
    signature += n ? 'l' : '-';
    signature += v ? 's' : '-';
    signature += toast_text + "\n" + notice_key;
    if (!force && signature == overlay_key) return;
    overlay_key = signature;

    if (Rml::Element* e = element(p->overlay_doc, "toast")) e->SetProperty("visibility", toast_seen ? "visible" : "hidden");
    if (Rml::Element* e = element(p->overlay_doc, "banner")) {
        e->SetClass("low", n);
        e->SetClass("vs", v && !n);
    }
    if (Rml::Element* e = element(p->overlay_doc, "notice")) e->SetProperty("visibility", card_seen ? "visible" : "hidden");

    if (!a) return;
    // The page's note shows the toast, else the notice's title and sub.
    std::string text = toast_text;
    if (text.empty() && n) {
        const std::size_t first = notice_key.find('\n');
        const std::size_t second = notice_key.find('\n', first + 1);
        text = notice_key.substr(0, first);
        const std::string sub = notice_key.substr(first + 1, second - first - 1);
        if (!sub.empty()) text += ": " + sub;
    }
    if (Rml::Element* note = element(p->screen_doc, "pagenote")) {
        note->SetInnerRML(text.empty() ? std::string() : "<span>" + escape_markup(text) + "</span>");
        note->SetClass("on", !text.empty());
        note->SetClass("notice", toast_text.empty() && n);
    }
    // The help gives way: the document's own and any the page brings.
    Rml::ElementList helps;
    p->screen_doc->QuerySelectorAll(helps, "#pagehelp");
    for (Rml::Element* help : helps) help->SetProperty("display", text.empty() ? "block" : "none");
}

void game_menu::draw_spinner() {
    Rml::Element* card = element(p->overlay_doc, "notice");
    Rml::Element* spin = card ? card->QuerySelector(".spin") : nullptr;
    if (!spin || !p->context) return;
    const Rml::Vector2f at = spin->GetAbsoluteOffset(Rml::BoxArea::Border);
    const Rml::Vector2f size = spin->GetBox().GetSize(Rml::BoxArea::Border);
    const float dp = p->context->GetDensityIndependentPixelRatio();
    const float cx = at.x + size.x / 2, cy = at.y + size.y / 2;
    const float outer = std::min(size.x, size.y) / 2, inner = outer - 5 * dp;
    // Feathered edges: each ring edge fades over 1.5 pixels.
    const float radii[4] = {inner - 0.75f, inner + 0.75f, outer - 0.75f, outer + 0.75f};
    const float alphas[4] = {0, 1, 1, 0};
    constexpr int steps = 96;
    constexpr float pi = std::numbers::pi_v<float>;
    const float phase = static_cast<float>(now_ms() % 1000) / 1000.0f * 2 * pi;

    std::vector<SDL_Vertex>& v = p->spinner_vertices;
    std::vector<int>& idx = p->spinner_indices;
    v.clear();
    v.reserve(4 * (steps + 1));
    for (int i = 0; i <= steps; ++i) {
        const float t = static_cast<float>(i) / steps;
        const float angle = t * 3 * pi / 2 + phase;  // a 270 degree arc
        const float fade = std::min(std::min(t, 1 - t) * 20, 1.0f);
        for (int k = 0; k < 4; ++k)
            v.push_back({{cx + radii[k] * std::cos(angle), cy + radii[k] * std::sin(angle)},
                         {242 / 255.0f, 209 / 255.0f, 75 / 255.0f, alphas[k] * fade},
                         {0, 0}});
    }
    if (idx.empty()) {
        idx.reserve(steps * 3 * 6);
        for (int i = 0; i < steps; ++i)
            for (int j = 0; j < 3; ++j) {
                const int q = 4 * i + j;
                idx.insert(idx.end(), {q, q + 4, q + 5, q, q + 5, q + 1});
            }
    }
    SDL_SetRenderDrawBlendMode(p->renderer, SDL_BLENDMODE_BLEND);
    SDL_RenderGeometry(p->renderer, nullptr, v.data(), static_cast<int>(v.size()), idx.data(), static_cast<int>(idx.size()));
}
