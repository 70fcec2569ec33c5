/*
 * Settles which ROM folder the player named and loads the game's images from it or from the data
 * folder's "roms". choose_rom_folder only resolves and logs a name; find_rom_set takes such a
 * folder as `chosen` and touches the images only on success.
 */
#include "host/rom_search_standin.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "core/romset/host_paths.h"
#include "core/romset/rom_folder.h"
#include "host/command_line.h"
#include "host/data_folder.h"
#include "host/host_files.h"
#include "host/host_texts.h"
#include "host/message_box.h"
#include "host/settings_standin.h"

#include <SDL3/SDL.h>

// The first source that is set wins, even if its text resolves to nothing. An empty result means
// no folder was named; the log then shows the usual one.
std::string choose_rom_folder(const command_line& cmd, const user_settings& early, const std::string& data_folder) {
    std::string folder;
    const char* source = nullptr;
    const char* env = std::getenv("QK_ROMS");
    if (!cmd.roms_folder.empty()) {
        folder = resolve_folder_text(cmd.roms_folder, "");
        source = "--roms";
    } else if (env && *env) {
        folder = resolve_folder_text(env, "");
        source = "QK_ROMS";
    } else if (!early.roms_folder.empty()) {
        folder = resolve_folder_text(early.roms_folder, data_folder);
        source = "settings.ini";
    }
    if (source && !folder.empty()) {
        std::fprintf(stderr, "ROM folder (%s): %s\n", source, folder.c_str());
    } else {
        const std::string usual = (make_path(data_folder) / "roms").string();
        std::fprintf(stderr, "ROM folder: %s\n", usual.c_str());
    }
    return folder;
}

rom_search find_rom_set(const std::string& data_folder, const std::string& user_folder, const std::string& chosen,
                        kestrel_regions& images, std::string& link) {
    static_cast<void>(user_folder);
    static_cast<void>(link);
    const std::string usual = data_folder + "/roms";
    for (const std::string& folder : {chosen, usual}) {
        // A folder without maincpu.bin counts as absent and the next is tried. One that has it but
        // fails to load ends the search as broken, so the usual folder never hides a fault in the
        // chosen one.
        if (folder.empty() || !path_exists(folder + "/maincpu.bin")) continue;
        rom_folder_result r = try_load_rom_folder(folder);
        if (!r.ok) {
            std::fprintf(stderr, "%s\n", r.error.c_str());
            return rom_search::broken;
        }
        images = std::move(r.regions);
        return rom_search::found;
    }
    // Names each folder tried, so the player sees where to put the images.
    const std::string where = chosen.empty() ? usual : chosen + ", " + usual;
    const std::string text = host_message(host_text::no_rom_set, where);
    std::fprintf(stderr, "%s\n", text.c_str());
    show_message_box(SDL_MESSAGEBOX_INFORMATION, text);
    return rom_search::none;
}
