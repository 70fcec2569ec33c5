#include "online/menus/ziraved_rows.h"

#include "tr/lookup.h"

std::string ziraved_name_text(unsigned index) {
    static const char* const names[] = {"", "Oket", "Talv", "Wendov", "Ossin", "Ledra", "Fyor", "Vexel"};
    if (index >= 8) return {};
    // The early Orvek and the three Brevik brothers carry a note.
    if (index == 3) return tr::format(tr::C_SECRET_EARLY, {{"name", names[index]}});
    if (index >= 4 && index <= 6) return tr::format(tr::C_SECRET_BREVIK, {{"name", names[index]}});
    return names[index];
}
