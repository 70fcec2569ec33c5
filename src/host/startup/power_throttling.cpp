#include "host/startup/power_throttling.h"

#ifdef _WIN32
#include <windows.h>

#include <cstdint>

namespace {

/// The process information class and its 12-byte state, as the system's
/// process-information call takes them.
constexpr int power_throttling_class = 4;
constexpr std::uint32_t throttling_version = 1;
constexpr std::uint32_t execution_speed = 0x1;
constexpr std::uint32_t ignore_timer_resolution = 0x4;

struct throttling_state {
    std::uint32_t version;
    std::uint32_t control_mask;
    std::uint32_t state_mask;
};
static_assert(sizeof(throttling_state) == 12);

using set_process_information_fn = BOOL(WINAPI*)(HANDLE, int, void*, DWORD);

} // namespace

void switch_off_power_throttling() {
    // Looked up at run time: older systems lack the call.
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (!kernel) return;
    const auto set = reinterpret_cast<set_process_information_fn>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "SetProcessInformation")));
    if (!set) return;
    // A state mask of 0 with a bit in the control mask turns that throttling off.
    throttling_state state{throttling_version, execution_speed | ignore_timer_resolution, 0};
    if (set(GetCurrentProcess(), power_throttling_class, &state, sizeof state)) return;
    // Systems that know only the execution speed refuse the timer bit.
    state.control_mask = execution_speed;
    set(GetCurrentProcess(), power_throttling_class, &state, sizeof state);
}

#else

void switch_off_power_throttling() {}

#endif
