#include "host/startup/rom_set.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "core/romset/host_paths.h"
#include "core/romset/rom_finder.h"
#include "host/startup/command_line.h"
#include "host/startup/data_folder.h"
#include "host/files/paths.h"
#include "host/files/host_files.h"
#include "host/startup/message_box.h"
#include "host/files/settings_file.h"
#include "tr/lookup.h"

#include <SDL3/SDL.h>

std::string choose_rom_folder(const command_line& cmd, const std::string& roms_env, const user_settings& early,
                              const std::string& data_folder) {
    std::string folder;
    const char* source = nullptr;
    if (!cmd.roms_folder.empty()) {
        folder = resolve_folder_text(cmd.roms_folder, "");
        source = "--roms";
    } else if (!roms_env.empty()) {
        folder = resolve_folder_text(roms_env, "");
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

namespace {

/// The finder's window system: SDL's boxes, file dialog and event queue, and
/// the texts in the player's language.
class sdl_finder_ui final : public rom_finder_ui {
public:
    sdl_finder_ui() = default;
    sdl_finder_ui(const sdl_finder_ui&) = delete;
    sdl_finder_ui& operator=(const sdl_finder_ui&) = delete;
    /// The video part the question needed goes, so that the program's own
    /// start sets SDL up with its signal handlers.
    ~sdl_finder_ui() override {
        if (!m_video) return;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        SDL_ResetHint(SDL_HINT_NO_SIGNAL_HANDLERS);
    }
    void init_video() override {
        // SDL's handlers turn SIGTERM and SIGINT into a quit event that no
        // message box or file picker reads: while the question is open they
        // end the program as they would any other, which has nothing to save yet.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        SDL_Init(SDL_INIT_VIDEO);
        m_video = true;
    }
    bool show_message_box(const std::string& text) override {
        return ::show_message_box(SDL_MESSAGEBOX_INFORMATION, text);
    }
    void open_picker(const std::string& filter_name, picker_state& state) override {
        // SDL keeps the filter while the dialog is open: its texts live as
        // long as the run.
        static std::string name;
        static const char pattern[] = "zip";
        static SDL_DialogFileFilter filter{nullptr, pattern};
        name = filter_name;
        filter.name = name.c_str();
        SDL_ShowOpenFileDialog(&picked, &state, nullptr, &filter, 1, nullptr, false);
    }
    bool poll_event(rom_finder_event& event) override {
        SDL_Event e;
        if (!SDL_PollEvent(&e)) return false;
        event = {};
        if (e.type == SDL_EVENT_DROP_FILE) {
            event.drop_file = true;
            event.has_text = e.drop.data != nullptr;
            if (e.drop.data) event.text = e.drop.data;
        }
        return true;
    }
    void delay_ms(u32 ms) override { SDL_Delay(ms); }
    std::string text(rom_text id, const std::vector<std::pair<std::string, std::string>>& args) override {
        static constexpr tr::text ids[] = {tr::G_ZIP_FILTER,  tr::ROMS_CHOOSE,    tr::ROMS_COPIED_INTO,
                                           tr::ROMS_NO_PICKER, tr::ROMS_NOT_A_SET, tr::ROMS_NO_COPY,
                                           tr::ROMS_BAD_SET};
        return tr::substitute(tr::get(ids[static_cast<u8>(id)]), args);
    }

private:
    bool m_video = false;

    // May run on another thread: fills the list, then says done.
    static void SDLCALL picked(void* user, const char* const* files, int) {
        picker_state& state = *static_cast<picker_state*>(user);
        if (!files) {
            state.failed.store(true, std::memory_order_release);
        } else {
            for (const char* const* f = files; *f; ++f) state.files.emplace_back(*f);
        }
        state.done.store(true, std::memory_order_release);
    }
};

} // namespace

std::unique_ptr<rom_finder_ui> make_sdl_finder_ui() { return std::make_unique<sdl_finder_ui>(); }

bool find_rom_set_on_sdl(const std::string& data_folder, const std::string& user_folder, const std::string& chosen,
                         bool hidden, kestrel_regions& images, std::string& link) {
    const std::unique_ptr<rom_finder_ui> ui = make_sdl_finder_ui();
    const rom_finder_inputs in{data_folder, user_folder, chosen, hidden};
    return find_rom_set(in, images, link, *ui);
}
