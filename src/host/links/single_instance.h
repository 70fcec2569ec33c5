#pragma once
// One copy of the program serves every link. running.pid in the data folder
// names the copy that runs; a copy started with a link writes it to link.txt
// there (under a temporary name first, then renamed, so a reader sees a whole
// link or none) and ends; the running copy takes it within 60 passes. None of
// these operations logs or reports an error: a failure only means a link is
// followed by the copy that got it.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace links {

// single_instance.cpp

/// The folder (UTF-8, no trailing separator) joined with "running.pid".
std::filesystem::path pid_file(const std::string& folder);
/// The folder joined with "link.txt".
std::filesystem::path link_file(const std::string& folder);
/// A file read by these operations is read only this far.
inline constexpr std::size_t max_file = 1u << 20;

/// The regular file's first `most` bytes (all of a shorter file); nothing when
/// it can't be opened or read, or isn't a regular file (a folder, a FIFO, a device).
std::optional<std::string> read_bytes(const std::filesystem::path& p, std::size_t most);
/// The regular file's content up to max_file; empty when it can't be read.
std::string read_all(const std::filesystem::path& p);
/// The process id running.pid holds, read as atol reads it (leading blanks, a sign, digits): 0 when
/// missing, empty, not a number or beyond an int.
int read_pid(const std::string& folder);
/// Claims running.pid for this copy unless another live copy holds it.
void write_pid(const std::string& folder);
/// Removes running.pid when it names this copy.
void forget_pid(const std::string& folder);
/// Hands the link (in its canonical form) to the copy named by running.pid;
/// true when it is on its way and this copy must end.
bool hand_off(const std::string& folder, const std::string& link);
/// In the running copy: takes a link handed over (its first 64 bytes) and
/// removes link.txt; true when link holds a fresh one that parses. A file
/// older than 60 s is removed unfollowed. Claims running.pid first when its
/// holder is gone.
bool take_link(const std::string& folder, std::string& link);

// process_linux.cpp, process_windows.cpp

/// This process's id.
int own_pid();
/// True when pid is another live process running this same executable
/// (on Linux a zombie is not live, and a deleted executable is nobody's).
bool same_program_running(int pid);
/// Lets the process bring its window to the front (where the system asks for that).
void allow_foreground(int pid);

}  // namespace links
