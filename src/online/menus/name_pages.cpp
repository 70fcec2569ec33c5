#include "online/menus/name_pages.h"

#include "host/menu/game_menu.h"
#include "online/lobby_texts.h"
#include "tr/lookup.h"

void name_confirm(std::string& name_setting, game_menu& menu, NameEntry& entry, const std::function<void()>& save,
                  const std::function<void()>& then) {
    const std::string name = clean_name(entry.text);
    if (name.empty()) {
        entry.note = tr::get(tr::NAME_NEEDS);
        return;
    }
    name_setting = name;
    if (save) save();
    menu.back();
    if (then) then();
}
