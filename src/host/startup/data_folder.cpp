/*
 * Decides where the program's files live and points stderr at the log. settle_data_folder fills
 * both folder names from the environment values, the portable marker and SDL's folders. set_up_log
 * reads settings.ini in the data folder, so it needs that name settled first, and write_banner
 * needs stderr already moved for its lines to reach log.txt.
 */
#include "host/startup/data_folder.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "core/romset/host_paths.h"
#include "host/files/host_files.h"
#include "host/files/paths.h"
#include "version/version.h"
#include "netgame/choice_codes.h"

#ifdef _WIN32
#include <io.h>
#define qk_isatty _isatty
#define qk_fileno _fileno
#define qk_dup2 _dup2
constexpr const char* null_device = "NUL";
#else
#include <unistd.h>
#define qk_isatty isatty
#define qk_fileno fileno
#define qk_dup2 dup2
constexpr const char* null_device = "/dev/null";
#endif

namespace {

std::string base_path() {
    const char* base = SDL_GetBasePath();
    return base ? base : "";
}

// SDL hands this string over to the caller, so it is copied and then freed; the one from
// SDL_GetBasePath stays SDL's. A null result becomes an empty string, and SDL_free accepts null.
std::string pref_path() {
    char* pref = SDL_GetPrefPath(nullptr, "Ringfall Varedi");
    std::string out = pref ? pref : "";
    SDL_free(pref);
    return out;
}

} // namespace

std::string first_data_folder() {
    const std::string base = base_path();
    if (!base.empty() && can_open(base + "data/maincpu.bin")) return base + "data";
    return "build/qk";
}

const char* settle_data_folder(std::string& data_folder, std::string& user_folder,
                               const std::optional<std::string>& data_env, const std::optional<std::string>& keep_env) {
    const std::string base = base_path();
    const char* portable = portable_reason(program_folder());
    user_folder = portable ? "" : pref_path();
    // With QK_DATA set the preference folder isn't offered, but QK_KEEP on the next line can still
    // name a user folder, unless the run is portable.
    if (data_env) user_folder.clear();
    if (keep_env && !portable) user_folder = *keep_env;
    std::string chosen = ".";
    if (data_env) chosen = *data_env;
    else if (portable) chosen = program_folder();
    else if (!base.empty() && is_folder(base + "roms")) chosen = base;
    else if (std::string pref = pref_path(); !pref.empty()) chosen = std::move(pref);
    data_folder = std::move(chosen);

    while (!user_folder.empty() && user_folder.back() == '/') user_folder.pop_back();
    drop_trailing_separators(data_folder);
    // Compared after the trimming, so that a differing "/" at the end can't make one folder look
    // like two.
    if (user_folder == data_folder) user_folder.clear();
    return portable;
}

void drop_trailing_separators(std::string& folder) {
    // A drive root such as C:\ keeps its separator.
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\') && folder[folder.size() - 2] != ':')
        folder.pop_back();
}

void set_up_log(const std::string& data_folder) {
    // A missing file or a missing key leaves the log on; of several log lines the last one counts.
    bool on = true;
    if (const file_ptr f{open_file(data_folder + "/settings.ini", "r")}) {
        skip_byte_order_mark(f.get());
        char line[256];
        while (std::fgets(line, sizeof line, f.get())) {
            int value = 0;
            // A space in the pattern matches any run of blanks, even none, so "log=0" and "  log =
            // 0" both switch the log off.
            if (std::sscanf(line, " log = %d", &value) == 1) on = value != 0;
        }
    }
    if (!on) {
        if (!std::freopen(null_device, "w", stderr)) return;
        return;
    }
    if (qk_isatty(qk_fileno(stderr))) return;
    make_folders(data_folder);
    // Each run starts a new log. The file is opened before stderr is moved
    // onto it: reopening stderr itself would close the old stream first, and
    // a folder that can't be written would then lose every later line.
    const file_ptr log(open_file(data_folder + "/log.txt", "w"));
    if (!log) return;
    // Text still buffered goes to the old target before the descriptor is replaced.
    std::fflush(stderr);
    // The duplicate keeps the file open after log closes its own handle on return.
    if (qk_dup2(qk_fileno(log.get()), qk_fileno(stderr)) < 0) return;
    // Unbuffered, so the last lines before a crash are in the file.
    std::setvbuf(stderr, nullptr, _IONBF, 0);
}

void write_banner(const char* portable, const std::string& data_folder) {
    const std::string online_version = qk1net::net_version(program_version);
    std::fprintf(stderr, "Ringfall Varedi %s%s%s%s (%s, online %s) on %s, %d logical processors, %d MB of memory\n",
                 program_version, "", "", "", build_date, online_version.c_str(), SDL_GetPlatform(),
                 SDL_GetNumLogicalCPUCores(), SDL_GetSystemRAM());
    if (portable) std::fprintf(stderr, "portable (%s): everything in %s\n", portable, data_folder.c_str());
    else if (program_folder().find("/AppTranslocation/") != std::string::npos)
        std::fprintf(stderr, "run from macOS's hidden copy of the app (App Translocation): a portable.txt beside it "
                             "isn't seen until the app is moved with the Finder\n");
}
