#pragma once
// The link scheme "qk1varedi:" registered for the current user, so that
// opening a link starts this program with the link as its one argument.
// Written only when it is missing or opens another executable (the program
// moved, or another installation registered last).

#include <string>

namespace links {

// scheme_linux.cpp, scheme_windows.cpp

/// Registers the scheme when needed; the line for the log, or empty when
/// nothing had to be written or the program's path can't be used.
std::string register_scheme();

}  // namespace links
