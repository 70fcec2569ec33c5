#pragma once
// The name pages' steps shared by the pages that ask for the player's name.

#include <functional>
#include <string>

class game_menu;

/// The name entry's shared state: what was typed and the note under it.
struct NameEntry {
    std::string text;
    std::string note;
};

// name_pages.cpp

/// The name entry's confirm step: the typed name cleaned; empty, a note and the
/// page stays; else stored, saved, one page back, then the follow-up when given.
void name_confirm(std::string& name_setting, game_menu& menu, NameEntry& entry, const std::function<void()>& save,
                  const std::function<void()>& then);
