// Whether a process id is a live copy of this program, as Windows tells it:
// the full path of each process's image, compared without regard to case.

#if defined(_WIN32)

#include <windows.h>

#include <wchar.h>

#include "host/links/single_instance.h"

namespace links {

namespace {

/// Paths of this many wide characters or more may have been cut.
constexpr DWORD path_room = 520;

}  // namespace

int own_pid() { return static_cast<int>(::GetCurrentProcessId()); }

bool same_program_running(int pid) {
    if (pid <= 0 || pid == own_pid()) return false;
    HANDLE process = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) return false;
    const bool alive = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    wchar_t own[path_room] = {};
    const DWORD own_length = ::GetModuleFileNameW(nullptr, own, path_room);
    bool same = false;
    if (alive) {
        wchar_t theirs[path_room] = {};
        DWORD size = path_room;
        if (::QueryFullProcessImageNameW(process, 0, theirs, &size) && own_length >= 1 && own_length < path_room)
            same = ::_wcsicmp(own, theirs) == 0;
    }
    ::CloseHandle(process);
    return same;
}

void allow_foreground(int pid) { ::AllowSetForegroundWindow(static_cast<DWORD>(pid)); }

}  // namespace links

#endif
