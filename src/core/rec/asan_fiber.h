#pragma once
// AddressSanitizer must be told when the thread moves to another stack, and
// the coroutine's stack memory must lose stale poison when it is reused.
// Without the sanitizer these are empty.

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#define QK_REC_ASAN 1
#else
#define QK_REC_ASAN 0
#endif

namespace rec {

inline void asan_unpoison([[maybe_unused]] void* p, [[maybe_unused]] std::size_t size) {
#if QK_REC_ASAN
    __asan_unpoison_memory_region(p, size);
#endif
}

inline void asan_start_switch([[maybe_unused]] void** fake_stack, [[maybe_unused]] const void* bottom,
                              [[maybe_unused]] std::size_t size) {
#if QK_REC_ASAN
    __sanitizer_start_switch_fiber(fake_stack, bottom, size);
#endif
}

inline void asan_finish_switch([[maybe_unused]] void* fake_stack, [[maybe_unused]] const void** old_bottom,
                               [[maybe_unused]] std::size_t* old_size) {
#if QK_REC_ASAN
    __sanitizer_finish_switch_fiber(fake_stack, old_bottom, old_size);
#endif
}

} // namespace rec
