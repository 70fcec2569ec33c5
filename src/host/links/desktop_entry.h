#pragma once
// The scheme on a freedesktop desktop: a hidden desktop entry that opens
// this program for "x-scheme-handler/qk1varedi", named the scheme's default
// in the user's mimeapps.list. Text work here; the files in scheme_linux.cpp.

#include <optional>
#include <string>
#include <string_view>

namespace links {

/// The entry's file name, under the applications folder of the user's data home.
inline constexpr std::string_view desktop_file_name = "qk1varedi.desktop";

// desktop_entry.cpp

/// The Exec line's value for the executable: its path quoted and escaped as
/// desktop entries want (after "env " when it holds a percent sign), then the
/// link's field code. Nothing for a path that
/// is no UTF-8 text or holds control characters (no line can carry it).
std::optional<std::string> exec_value(std::string_view executable);
/// The whole entry for that Exec value.
std::string desktop_entry(const std::string& exec);
/// The Exec value of an entry's text; nothing when it has none.
std::optional<std::string> exec_of_entry(std::string_view text);
/// mimeapps.list's text with this program the scheme's default: the line in
/// [Default Applications] made or replaced; every other line kept as it was.
std::string with_default_handler(std::string_view mimeapps);
/// The registration under these folders (the user's data home and config
/// home) for the executable: the log line, or empty when the entry already
/// opens it or the path can't be written into an entry.
std::string register_desktop_scheme(const std::string& executable, const std::string& data_home,
                                    const std::string& config_home);

}  // namespace links
