#pragma once
// QK_MENU_KEYS: a scripted test presses keys in the menus, one every 6th pass
// from pass 29, pushed as real key events that the pass handles as usual.

#include <SDL3/SDL_scancode.h>

#include <string>
#include <vector>

#include "core/common/types.h"

struct SDL_Window;

// menu_keys.cpp

/// The list's entry a pass presses; -1 for none.
int menu_key_at(u64 pass, std::size_t count);
/// A key name's scancode, for every test switch that presses keys (the menu
/// keys, the events at passes, the online story): esc, up, down, left, right
/// and enter, else SDL's name of the key in any case; 0 unknown.
SDL_Scancode menu_key_scancode(const std::string& name);
/// Pushes a key-down of the scancode (no modifiers) for the window, as a real press would come.
void push_key_down(SDL_Window* window, SDL_Scancode code);
/// From pass 29, every 6th pass presses the next key of the list.
void press_menu_key(const std::vector<std::string>& keys, u64 pass, SDL_Window* window);
