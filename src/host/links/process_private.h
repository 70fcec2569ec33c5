#pragma once
// The platform's view of a process, shared by its process and scheme files.

#include <string>

namespace links {

#if !defined(_WIN32)
/// The executable of "/proc/<process>" ("self" or a process id); empty for a
/// zombie, a process that can't be looked at, or an executable since deleted.
std::string executable_of(const std::string& process);
#endif

}  // namespace links
