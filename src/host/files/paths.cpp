/*
 * Works out start-up folders from SDL's base path and tidies a typed folder into an absolute path.
 * The functions that take a base or folder as a parameter hold the logic, and the ones without
 * parameters feed them SDL's answer. Folder results that name the program keep their trailing
 * separator, because callers append file names directly, while resolve_folder_text strips it.
 */
#include "host/files/paths.h"

#include <SDL3/SDL.h>

#include <array>
#include <cstdlib>
#include <filesystem>

#include "core/romset/host_paths.h"
#include "host/files/host_files.h"

namespace {

std::string sdl_base_path() {
    const char* base = SDL_GetBasePath();
    // SDL may return null, which a std::string must not be built from.
    return base ? base : "";
}

bool is_file(const std::string& path) {
    SDL_PathInfo info;
    // A folder called "portable" does not count as a marker, since the type must be a file.
    return SDL_GetPathInfo(path.c_str(), &info) && info.type == SDL_PATHTYPE_FILE;
}

} // namespace

std::string program_folder() { return program_folder_of(sdl_base_path()); }

std::string program_folder_of(const std::string& base) {
    constexpr std::string_view bundle = ".app/Contents/Resources/";
    // The suffix is 24 characters long, so a base that is nothing but the suffix has no bundle
    // name before it and is returned as it is.
    if (base.size() <= 24 || !base.ends_with(bundle)) return base;
    std::string out = base.substr(0, base.size() - bundle.size());
    // "/Applications/Ring.app/Contents/Resources/" is cut to "/Applications/Ring" and then to
    // "/Applications/".
    const std::size_t slash = out.rfind('/');
    return slash == std::string::npos ? std::string() : out.substr(0, slash + 1);
}

const char* portable_reason(const std::string& folder) {
    if (folder.empty()) return nullptr;
    std::string above = folder;
    while (!above.empty() && (above.back() == '/' || above.back() == '\\')) above.pop_back();
    // "/games/ring/" has lost its trailing separator by now and becomes "/games/"; for "/" nothing
    // is left, and the search above is skipped.
    const std::size_t cut = above.find_last_of("/\\");
    above = cut == std::string::npos ? std::string() : above.substr(0, cut + 1);

    // The three arrays run in parallel: index i must mean the same file in each. The returned
    // texts are literals, so the caller frees nothing.
    static constexpr std::array<const char*, 3> names = {"portable.txt", "portable", "portable.txt.txt"};
    static constexpr std::array<const char*, 3> beside = {"portable.txt beside the program",
                                                          "portable beside the program",
                                                          "portable.txt.txt beside the program"};
    static constexpr std::array<const char*, 3> in_above = {"portable.txt in the folder above",
                                                            "portable in the folder above",
                                                            "portable.txt.txt in the folder above"};
    for (std::size_t i = 0; i < names.size(); ++i)
        if (is_file(folder + names[i])) return beside[i];
    if (above.empty()) return nullptr;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (is_file(above + names[i])) return in_above[i];
    return nullptr;
}

std::string find_assets_folder() { return find_assets_folder_in(sdl_base_path()); }

std::string find_assets_folder_in(const std::string& base) {
    // The menu documents mark the assets.
    for (const std::string& candidate : {base + "assets", base + "../../assets", std::string("assets")})
        if (can_open(candidate + "/ui/menu.rml")) return candidate;
    // The fallback is returned without having been found, so a result does not prove that the
    // assets exist.
    return "assets";
}

std::string resolve_folder_text(std::string text, const std::string& base) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
    if (text.empty()) return text;
    // Trailing blanks went first, so a closing quote is now the last character. The size check
    // stops a lone quote from pairing with itself.
    if (text.size() > 1 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front())
        text = text.substr(1, text.size() - 2);
    // "~/roms" with a home of "/home/a" gives "/home/a/roms". "~roms" is an ordinary name, and
    // without a home variable the tilde stays in the text.
    if (text == "~" || text.starts_with("~/") || text.starts_with("~\\")) {
        const char* home = std::getenv("HOME");
        if (!home || !*home) home = std::getenv("USERPROFILE");
        if (home && *home) text = std::string(home) + text.substr(1);
    }
    namespace fs = std::filesystem;
    fs::path p = make_path(text);
    // On Windows a path is absolute only with both a drive and a root.
    if (!p.is_absolute()) {
        std::error_code ec;
        p = base.empty() ? fs::absolute(p, ec) : make_path(base) / p;
    }
    // Works on the text alone: "/a/b/../roms/" becomes "/a/roms/" without following links or
    // needing the folder to exist.
    p = p.lexically_normal();
    const std::u8string wide = p.u8string();
    std::string out(reinterpret_cast<const char*>(wide.data()), wide.size());
    // The root's length protects "/" itself from losing its separator, while "/a/roms/" becomes
    // "/a/roms".
    const std::size_t root = p.root_path().u8string().size();
    if (out.size() > root && (out.back() == '/' || out.back() == '\\')) out.pop_back();
    return out;
}

std::string load_file_text(const std::string& path) {
    std::size_t size = 0;
    void* data = SDL_LoadFile(path.c_str(), &size);
    if (!data) return {};
    // The size is passed so that zero bytes inside the file are kept.
    std::string out(static_cast<const char*>(data), size);
    SDL_free(data);
    return out;
}
