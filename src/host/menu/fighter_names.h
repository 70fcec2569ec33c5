#pragma once
// The game's extra fighters by name, and a seed typed with keys or a pad: the
// Cheats page and the online settings page both show and take them.

#include <SDL3/SDL_events.h>

#include <string>

// fighter_names.cpp

/// The display name of the game's extra fighter with this index (0 to 7; 1 to
/// 7 are the secret characters), in the current language; empty from 8 on.
std::string ziraved_name_text(unsigned index);

/// What one event does to a seed being typed (letters A to Z, at most 12).
enum class seed_key {
    none,    ///< not a seed typing event: nothing changed
    edited,  ///< a letter added, removed or turned (or refused at the maximum)
    play,    ///< Enter, keypad Enter or the pad's South: play the typed seed
    cancel,  ///< the pad's East: stop typing
};
/// Applies a key or pad event to the typed seed: letters and Backspace, the
/// pad's Up / Down turning the last letter (wrapping), Right copying it, Left
/// removing it.
seed_key seed_typing_key(std::string& typed, const SDL_Event& e);
