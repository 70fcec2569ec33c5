#include "host/frame/online_story.h"

#include <SDL3/SDL.h>

#include <cstdio>

#include "host/frame/menu_keys.h"
#include "host/host_program.h"
#include "host/menu/game_menu.h"

namespace {

/// Letters, digits, '_' and '-' only: the name becomes part of a path under build/.
bool plain_file_name(const std::string& name) {
    if (name.empty()) return false;
    for (const char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
            return false;
    return true;
}

}  // namespace

story_action story_action_of(const std::string& text) {
    if (text == "open") return {story_action::open, {}};
    if (text == "close") return {story_action::close, {}};
    // TODO: rooms: leave, leaveline, joinline, closeroom, readyon and readyoff.
    const auto after = [&](const char* prefix) -> const char* {
        const std::size_t n = std::char_traits<char>::length(prefix);
        return text.compare(0, n, prefix) == 0 ? text.c_str() + n : nullptr;
    };
    if (const char* name = after("shot:")) {
        if (plain_file_name(name)) return {story_action::shot, name};
        return {};
    }
    if (const char* t = after("text:")) return {story_action::text, t};
    if (const char* k = after("key:")) return {story_action::key, k};
    return {};
}

std::vector<story_entry> take_due_story(std::vector<story_entry>& list, u64 now_ms) {
    std::vector<story_entry> due;
    std::vector<story_entry> later;
    for (story_entry& e : list) (e.ms <= now_ms ? due : later).push_back(std::move(e));
    list = std::move(later);
    return due;
}

void host_program::online_story() {
    if (!online_loop.story_read) {
        online_loop.story_read = true;
        online_loop.story = story_switch();
    }
    if (online_loop.story.empty()) return;
    for (const story_entry& e : take_due_story(online_loop.story, clock->now_ns() / 1000000)) {
        std::fprintf(stderr, "(test) story at %.1f s: %s\n", static_cast<double>(e.ms) / 1000.0, e.text.c_str());
        const story_action a = story_action_of(e.text);
        switch (a.kind) {
        case story_action::open: open_online_page(); break;
        case story_action::close:
            if (menu && menu->shown) menu->close();
            break;
        case story_action::shot: online_loop.pending_shot = "story_" + a.arg; break;
        case story_action::text: {
            // The event holds a pointer to the text: it is kept for the rest of the run.
            const std::string& kept = online_loop.story_texts.emplace_back(a.arg);
            SDL_Event ev{};
            ev.type = SDL_EVENT_TEXT_INPUT;
            ev.text.windowID = window ? SDL_GetWindowID(window.get()) : 0;
            ev.text.text = kept.c_str();
            SDL_PushEvent(&ev);
            break;
        }
        case story_action::key:
            if (const SDL_Scancode code = menu_key_scancode(a.arg); code != SDL_SCANCODE_UNKNOWN)
                push_key_down(window.get(), code);
            break;
        case story_action::none: break;
        }
    }
}
