// A fuzz target that writes its own seeds: run as `<target> -qk_write_seeds=FOLDER`
// it writes them and exits before libFuzzer starts, so the one build serves
// both the fuzzing and the seeds (tests/fuzz/CMakeLists.txt runs it so).
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>

namespace fuzz_seeds {

/// From LLVMFuzzerInitialize: when the command line asks for seeds, exits
/// with what write(folder) returns; otherwise returns and the fuzzing starts.
template <class Writer>
void write_if_asked(int argc, char** argv, Writer write) {
    static constexpr char flag[] = "-qk_write_seeds=";
    if (argc == 2 && std::strncmp(argv[1], flag, sizeof flag - 1) == 0)
        std::exit(write(std::string(argv[1] + sizeof flag - 1)));
}

} // namespace fuzz_seeds
