/*
 * Turns a pass number into at most one key press: the pass gives a list index, the index a key
 * name, the name a scancode, and the scancode an event on SDL's queue. Nothing is remembered
 * between calls, so a pass number given twice presses its key twice.
 */
#include "host/frame/menu_keys.h"

#include <SDL3/SDL.h>

int menu_key_at(u64 pass, std::size_t count) {
    // Pass 29 leaves the window time to settle after start.
    if (pass < 29 || (pass - 29) % 6 != 0) return -1;
    // Pass 29 gives index 0, pass 35 index 1, pass 41 index 2. The test for passes below 29 must
    // come first: the subtraction is unsigned and would wrap.
    const u64 index = (pass - 29) / 6;
    return index < count ? static_cast<int>(index) : -1;
}

SDL_Scancode menu_key_scancode(const std::string& name) {
    static const struct {
        const char* name;
        SDL_Scancode code;
    } fixed[] = {{"esc", SDL_SCANCODE_ESCAPE}, {"up", SDL_SCANCODE_UP},       {"down", SDL_SCANCODE_DOWN},
                 {"left", SDL_SCANCODE_LEFT},  {"right", SDL_SCANCODE_RIGHT}, {"enter", SDL_SCANCODE_RETURN}};
    for (const auto& f : fixed)
        if (name == f.name) return f.code;
    return SDL_GetScancodeFromName(name.c_str());
}

void press_menu_key(const std::vector<std::string>& keys, u64 pass, SDL_Window* window) {
    const int index = menu_key_at(pass, keys.size());
    if (index < 0) return;
    const SDL_Scancode code = menu_key_scancode(keys[static_cast<std::size_t>(index)]);
    // An unknown name uses up its turn without a press; the later keys keep their passes.
    if (code == SDL_SCANCODE_UNKNOWN) return;
    push_key_down(window, code);
}

void push_key_down(SDL_Window* window, SDL_Scancode code) {
    SDL_Event e{};
    e.type = SDL_EVENT_KEY_DOWN;
    e.key.windowID = window ? SDL_GetWindowID(window) : 0;
    e.key.scancode = code;
    e.key.key = SDL_GetKeyFromScancode(code, SDL_KMOD_NONE, true);
    e.key.down = true;
    SDL_PushEvent(&e);
}
