#include "host/links/single_instance.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <string>
#include <system_error>

#include "core/romset/host_paths.h"
#include "core/romset/plain_files.h"
#include "core/common/links.h"

namespace links {

namespace {

/// A link handed over and never taken is dropped after this long.
constexpr auto stale_after = std::chrono::seconds(60);

}  // namespace

std::filesystem::path pid_file(const std::string& folder) { return make_path(folder) / "running.pid"; }

std::filesystem::path link_file(const std::string& folder) { return make_path(folder) / "link.txt"; }

std::optional<std::string> read_bytes(const std::filesystem::path& p, std::size_t most) {
    return read_plain_file(p, most);
}

std::string read_all(const std::filesystem::path& p) { return read_bytes(p, max_file).value_or(""); }

int read_pid(const std::string& folder) {
    // A process id is a few digits: what follows them is never read.
    const std::string text = read_bytes(pid_file(folder), 64).value_or("");
    errno = 0;
    const long long pid = std::strtoll(text.c_str(), nullptr, 10);
    // A number past an int is nobody's process id; cut to an int it could name one.
    if (errno == ERANGE || pid > INT_MAX || pid < INT_MIN) return 0;
    return static_cast<int>(pid);
}

void write_pid(const std::string& folder) {
    if (const int pid = read_pid(folder); pid > 0 && same_program_running(pid)) return;
    // In place, not through a temporary file: a reader sees a short file at worst, which names no copy.
    write_plain_file(pid_file(folder), std::to_string(own_pid()), 0644, false);
}

void forget_pid(const std::string& folder) {
    if (read_pid(folder) != own_pid()) return;
    std::error_code ec;
    std::filesystem::remove(pid_file(folder), ec);
}

bool hand_off(const std::string& folder, const std::string& link) {
    target t;
    if (!parse(link, t)) return false;
    const int pid = read_pid(folder);
    if (pid <= 0 || !same_program_running(pid)) return false;

    const std::filesystem::path final_name = link_file(folder);
    std::filesystem::path temporary = final_name;
    temporary += ".";
    temporary += std::to_string(own_pid());
    std::error_code ec;
    if (!write_plain_file(temporary, canonical(t), 0644, false)) {
        std::filesystem::remove(temporary, ec);
        return false;
    }
    std::filesystem::rename(temporary, final_name, ec);
    if (ec) {
        std::filesystem::remove(temporary, ec);
        return false;
    }
    allow_foreground(pid);
    return true;
}

bool take_link(const std::string& folder, std::string& link) {
    if (read_pid(folder) != own_pid()) write_pid(folder);

    const std::filesystem::path file = link_file(folder);
    std::error_code ec;
    if (!std::filesystem::exists(file, ec) || ec) return false;
    bool stale = false;
    const auto written = std::filesystem::last_write_time(file, ec);
    if (!ec) stale = std::filesystem::file_time_type::clock::now() - written > stale_after;

    link = read_bytes(file, max_link).value_or("");
    std::filesystem::remove(file, ec);

    if (stale) return false;
    target thrown_away;
    return parse(link, thrown_away);
}

}  // namespace links
