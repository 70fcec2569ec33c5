// The scheme registered for this user through the XDG desktop entry of the
// user's data home, found as the XDG base folders say.

#if !defined(_WIN32)

#include <cstdlib>
#include <string>

#include "host/links/desktop_entry.h"
#include "host/links/process_private.h"
#include "host/links/scheme.h"

namespace links {

namespace {

/// The XDG folder variable when it holds an absolute path, else HOME's fallback; empty when neither.
std::string xdg_folder(const char* variable, const char* under_home) {
    if (const char* v = std::getenv(variable); v && v[0] == '/') return v;
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') return {};
    return std::string(home) + under_home;
}

}  // namespace

std::string register_scheme() {
    const std::string data_home = xdg_folder("XDG_DATA_HOME", "/.local/share");
    const std::string config_home = xdg_folder("XDG_CONFIG_HOME", "/.config");
    const std::string executable = executable_of("self");
    if (data_home.empty() || config_home.empty() || executable.empty()) return {};
    return register_desktop_scheme(executable, data_home, config_home);
}

}  // namespace links

#endif
