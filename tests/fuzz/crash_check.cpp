// A fuzz target that fails on one input: the runner must fail on it and leave
// that input in its log (see check_runner.sh).
#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size >= 4 && std::memcmp(data, "QK1!", 4) == 0) __builtin_trap();
    return 0;
}
