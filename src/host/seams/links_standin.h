#pragma once
// Stand-ins for the program's links and single-copy detection: a link is
// recognised, but never handed over, and no process id file is kept.
// TODO: links: the hand-off to a running copy, the process id file, the
// scheme registration and the links taken over each 60 passes.

#include <string>
#include <string_view>

#include "core/common/links.h"

namespace links {

/// Hands the link to a copy already running; true when handed over.
bool hand_off(const std::string& data_folder, const std::string& link);
/// Notes this process in the data folder.
void write_pid(const std::string& data_folder);
/// Forgets this process's note in the data folder.
void forget_pid(const std::string& data_folder);
/// Registers the link scheme for the current user; a non-empty text is a line for the log.
std::string register_scheme();

} // namespace links
