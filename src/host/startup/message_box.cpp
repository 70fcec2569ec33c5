#include "host/startup/message_box.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tr/lookup.h"

bool show_message_box(u32 flags, std::string_view text) {
    const std::string line(text);
    // Looked up for every box: a test may set it at any point of the run.
    if (std::getenv("QK_HIDDEN")) {
        std::fprintf(stderr, "(hidden: no dialog) %s\n", line.c_str());
        return false;
    }
    return SDL_ShowSimpleMessageBox(static_cast<SDL_MessageBoxFlags>(flags), "Ringfall", line.c_str(), nullptr);
}

void fatal_error_box(tr::text id) {
    const std::string text = tr::format(id, {{"why", SDL_GetError()}});
    std::fprintf(stderr, "%s\n", text.c_str());
    show_message_box(SDL_MESSAGEBOX_ERROR, text);
}
