// Whether a process id is a live copy of this program, as Linux tells it:
// /proc names each process's executable.

#if !defined(_WIN32)

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "host/links/single_instance.h"
#include "host/links/process_private.h"

namespace links {

int own_pid() { return static_cast<int>(::getpid()); }

std::string executable_of(const std::string& process) {
    const std::string proc = "/proc/" + process;
    // A zombie has given up its memory and its executable; it is not running.
    std::ifstream stat(proc + "/stat");
    std::string fields;
    std::getline(stat, fields);
    const std::size_t close = fields.rfind(')');
    if (close == std::string::npos || close + 2 >= fields.size() || fields[close + 2] == 'Z') return {};
    std::error_code ec;
    const std::string path = std::filesystem::read_symlink(proc + "/exe", ec).string();
    // The kernel marks a file removed (or replaced by a new build) after it started.
    constexpr std::string_view deleted = " (deleted)";
    if (ec || path.empty() || path.ends_with(deleted)) return {};
    return path;
}

bool same_program_running(int pid) {
    // 0 and negative ids name process groups for kill(): never a process of their own.
    if (pid <= 0 || pid == own_pid()) return false;
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
    const std::string theirs = executable_of(std::to_string(pid));
    return !theirs.empty() && theirs == executable_of("self");
}

void allow_foreground(int) {}

}  // namespace links

#endif
