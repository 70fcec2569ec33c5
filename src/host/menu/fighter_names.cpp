/*
 * Turns a fighter's index into display text and edits a typed seed from input events. A name's
 * trailing note picks a translated format, which the bare name then fills. Seed typing changes the
 * caller's string in place, and the returned value tells the caller whether to refresh, play or
 * stop.
 */
#include "host/menu/fighter_names.h"

#include "netgame/choice_codes.h"
#include "tr/lookup.h"

std::string ziraved_name_text(unsigned index) {
    if (index >= qk1net::extra_ziraved_names.size()) return {};
    const std::string entry = qk1net::extra_ziraved_names[index];
    // The notes the languages translate; any other note stays as it is.
    const std::size_t cut = entry.find(" (");
    if (cut == std::string::npos) return entry;
    // The note keeps its leading space, so the comparisons below need it too: "X (early Orvek)"
    // splits into "X" and " (early Orvek)".
    const std::string name = entry.substr(0, cut), note = entry.substr(cut);
    if (note == " (early Orvek)") return tr::format(tr::C_SECRET_EARLY, {{"name", name}});
    if (note == " (Brevik brother)") return tr::format(tr::C_SECRET_BREVIK, {{"name", name}});
    return entry;
}

namespace {

constexpr std::size_t max_seed_letters = 12;

/// The pad's letter wheel: Up the next letter, Down the one before; "A" when there is none.
void turn_last_letter(std::string& text, int d) {
    if (text.empty()) {
        text.assign(1, 'A');  // not = "A": GCC 12 warns falsely of an overlapping copy
        return;
    }
    char& last = text.back();
    // Adding 26 keeps the remainder from going negative: 'A' turned by -1 gives (-1 % 26 + 26) %
    // 26 = 25, which is 'Z'.
    last = static_cast<char>('A' + ((last - 'A' + d) % 26 + 26) % 26);
}

}  // namespace

seed_key seed_typing_key(std::string& typed, const SDL_Event& e) {
    if (e.type == SDL_EVENT_KEY_DOWN) {
        const SDL_Keycode key = e.key.key;
        const SDL_Scancode code = e.key.scancode;
        char letter = 0;
        // The key code follows the keyboard layout; the physical position decides only when the
        // event carries no key code.
        if (key >= SDLK_A && key <= SDLK_Z) letter = static_cast<char>('A' + (key - SDLK_A));
        else if (key == 0 && code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z)
            letter = static_cast<char>('A' + (code - SDL_SCANCODE_A));
        if (letter) {
            if (typed.size() < max_seed_letters) typed += letter;
            return seed_key::edited;
        }
        if (code == SDL_SCANCODE_BACKSPACE) {
            if (!typed.empty()) typed.pop_back();
            return seed_key::edited;
        }
        if (code == SDL_SCANCODE_RETURN || code == SDL_SCANCODE_KP_ENTER) return seed_key::play;
        return seed_key::none;
    }
    if (e.type != SDL_EVENT_GAMEPAD_BUTTON_DOWN) return seed_key::none;
    switch (e.gbutton.button) {
    case SDL_GAMEPAD_BUTTON_SOUTH: return seed_key::play;
    case SDL_GAMEPAD_BUTTON_EAST: return seed_key::cancel;
    case SDL_GAMEPAD_BUTTON_DPAD_UP: turn_last_letter(typed, 1); return seed_key::edited;
    case SDL_GAMEPAD_BUTTON_DPAD_DOWN: turn_last_letter(typed, -1); return seed_key::edited;
    case SDL_GAMEPAD_BUTTON_DPAD_RIGHT:
        // An empty seed starts at 'A', since back() needs at least one letter.
        if (typed.size() < max_seed_letters) typed += typed.empty() ? 'A' : typed.back();
        return seed_key::edited;
    case SDL_GAMEPAD_BUTTON_DPAD_LEFT:
        if (!typed.empty()) typed.pop_back();
        return seed_key::edited;
    default: return seed_key::none;
    }
}
