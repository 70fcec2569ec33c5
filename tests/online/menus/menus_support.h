#pragma once
// What the online menus' tests share: SDL events as the menu gets them, and a
// check that a screen's markup is well-formed XML (RmlUi reads it as such):
// tags nest and close, attributes are quoted once each, text holds no bare '<'
// and only XML's own entities. RmlUi's "&nbsp;" is taken as a character.

#include <SDL3/SDL_events.h>

#include <set>
#include <string>
#include <vector>

namespace menus_test {

/// Typed text; the event keeps the pointer, so the text must outlive it.
inline SDL_Event text_event(const char* text) {
    SDL_Event e{};
    e.type = SDL_EVENT_TEXT_INPUT;
    e.text.text = text;
    return e;
}

/// A key pressed (or repeated) with its key code and modifiers.
inline SDL_Event key_event(SDL_Scancode code, SDL_Keycode key = SDLK_UNKNOWN, SDL_Keymod mod = SDL_KMOD_NONE,
                           bool repeat = false) {
    SDL_Event e{};
    e.type = SDL_EVENT_KEY_DOWN;
    e.key.scancode = code;
    e.key.key = key;
    e.key.mod = mod;
    e.key.repeat = repeat;
    e.key.down = true;
    return e;
}

/// A gamepad button pressed.
inline SDL_Event pad_event(SDL_GamepadButton button) {
    SDL_Event e{};
    e.type = SDL_EVENT_GAMEPAD_BUTTON_DOWN;
    e.gbutton.button = static_cast<Uint8>(button);
    e.gbutton.down = true;
    return e;
}

/// Empty when the markup is well-formed; else what is wrong and where.
inline std::string xml_problem(const std::string& markup) {
    std::string s;
    for (std::size_t i = 0; i < markup.size();) {
        if (markup.compare(i, 6, "&nbsp;") == 0) {
            s += "&#160;";
            i += 6;
        } else {
            s += markup[i++];
        }
    }
    const auto name_char = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    };
    const auto at = [&](std::size_t i, const std::string& what) {
        return what + " at " + std::to_string(i) + ": \"" + s.substr(i > 20 ? i - 20 : 0, 60) + "\"";
    };
    const auto entity = [&](std::size_t& i) {
        static const char* const known[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;", "&#160;"};
        for (const char* k : known) {
            const std::string e = k;
            if (s.compare(i, e.size(), e) == 0) {
                i += e.size();
                return true;
            }
        }
        return false;
    };
    std::vector<std::string> open;
    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '&') {
            if (!entity(i)) return at(i, "an unknown entity or a bare '&'");
            continue;
        }
        if (c != '<') {
            ++i;
            continue;
        }
        const bool closing = i + 1 < s.size() && s[i + 1] == '/';
        std::size_t p = i + (closing ? 2 : 1);
        const std::size_t name_start = p;
        while (p < s.size() && name_char(s[p])) ++p;
        const std::string name = s.substr(name_start, p - name_start);
        if (name.empty()) return at(i, "a '<' that starts no tag");
        if (closing) {
            if (p >= s.size() || s[p] != '>') return at(i, "a closing tag not ended by '>'");
            if (open.empty() || open.back() != name) return at(i, "</" + name + "> closes nothing open");
            open.pop_back();
            i = p + 1;
            continue;
        }
        std::set<std::string> attributes;
        for (;;) {
            while (p < s.size() && s[p] == ' ') ++p;
            if (p >= s.size()) return at(i, "a tag not ended");
            if (s[p] == '>') {
                open.push_back(name);
                ++p;
                break;
            }
            if (s.compare(p, 2, "/>") == 0) {
                p += 2;
                break;
            }
            const std::size_t a = p;
            while (p < s.size() && name_char(s[p])) ++p;
            const std::string attribute = s.substr(a, p - a);
            if (attribute.empty() || p + 1 >= s.size() || s[p] != '=' || s[p + 1] != '"')
                return at(a, "an attribute without a quoted value");
            if (!attributes.insert(attribute).second) return at(a, "an attribute twice");
            p += 2;
            while (p < s.size() && s[p] != '"') {
                if (s[p] == '<') return at(p, "a '<' in an attribute's value");
                if (s[p] == '&') {
                    if (!entity(p)) return at(p, "a bare '&' in an attribute's value");
                    continue;
                }
                ++p;
            }
            if (p >= s.size()) return at(a, "an attribute's value not closed");
            ++p;
            if (p < s.size() && s[p] != ' ' && s[p] != '>' && s[p] != '/') return at(p, "no space after an attribute");
        }
        i = p;
    }
    if (!open.empty()) return "<" + open.back() + "> is never closed";
    return {};
}

}  // namespace menus_test
