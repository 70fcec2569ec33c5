// The main program of a fuzz target in the tests' own build: it gives the
// target's LLVMFuzzerTestOneInput every input it is handed (files, and the
// files of folders, each folder in name order), once each, as libFuzzer does
// with a corpus before it fuzzes, under the bounds libFuzzer would apply:
//   <target> [-max_len=N] [-timeout=S] [-malloc_limit_mb=M] [-rss_limit_mb=M]
//            [other libFuzzer options, ignored] INPUT...
// A failed check (a trap), a crash, a timeout or an allocation past the limit
// ends the program abnormally; the last "replay: input" line on stderr names
// the input. Run by replay_fuzz.sh; tools/fuzz.py fuzzes with libFuzzer.

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" [[gnu::weak]] int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

namespace fs = std::filesystem;

/// A single allocation of this many MiB or more fails the run (0: no limit),
/// as libFuzzer's -malloc_limit_mb: from the first input on.
std::size_t malloc_limit_mb = 0;
bool inputs_running = false;

[[noreturn]] void too_large(std::size_t size) {
    std::fprintf(stderr, "replay: an allocation of %zu bytes, past the limit of %zu MiB\n", size, malloc_limit_mb);
    std::fflush(stderr);
    std::abort();
}

void check_allocation(std::size_t size) {
    if (inputs_running && malloc_limit_mb != 0 && (size >> 20) >= malloc_limit_mb) too_large(size);
}

/// The option's number when the argument is "-name=number".
bool option(std::string_view arg, std::string_view name, long& value) {
    if (!arg.starts_with("-") || arg.substr(1, name.size()) != name || arg.substr(1 + name.size(), 1) != "=")
        return false;
    value = std::strtol(std::string(arg.substr(name.size() + 2)).c_str(), nullptr, 10);
    return true;
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator tells of every allocation, whatever made it.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                                         void (*free_hook)(const volatile void*));
namespace {
void on_malloc(const volatile void*, std::size_t size) { check_allocation(size); }
void on_free(const volatile void*) {}
}  // namespace
#else
// Without it, every C++ allocation goes through these.
void* operator new(std::size_t size) {
    check_allocation(size);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    check_allocation(size);
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& t) noexcept { return ::operator new(size, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#endif

int main(int argc, char** argv) {
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    long max_len = 0, timeout = 0, malloc_mb = 0, rss_mb = 0, value = 0;
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (option(arg, "max_len", value)) max_len = value;
        else if (option(arg, "timeout", value)) timeout = value;
        else if (option(arg, "malloc_limit_mb", value)) malloc_mb = value;
        else if (option(arg, "rss_limit_mb", value)) rss_mb = value;
        else if (!arg.starts_with("-")) {
            std::error_code e;
            if (fs::is_directory(arg, e)) {
                std::vector<fs::path> files;
                for (const fs::directory_entry& f : fs::directory_iterator(arg, e))
                    if (f.is_regular_file(e)) files.push_back(f.path());
                std::sort(files.begin(), files.end());
                inputs.insert(inputs.end(), files.begin(), files.end());
            } else if (fs::is_regular_file(arg, e)) {
                inputs.emplace_back(arg);
            } else {
                std::fprintf(stderr, "replay: no input at %s\n", argv[i]);
                return 2;
            }
        }
    }
    // Seeds written elsewhere and no corpus would pass having tried nothing.
    if (inputs.empty()) {
        std::fprintf(stderr, "replay: no inputs in the folders given\n");
        return 2;
    }
    malloc_limit_mb = static_cast<std::size_t>(std::max(0L, malloc_mb));
#if defined(__SANITIZE_ADDRESS__)
    if (malloc_limit_mb != 0) __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
#endif

    for (const fs::path& path : inputs) {
        std::ifstream in(path, std::ios::binary);
        std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (max_len > 0 && bytes.size() > static_cast<std::size_t>(max_len)) bytes.resize(max_len);
        std::fprintf(stderr, "replay: input %s\n", path.c_str());
        // The input in a block of its own size, so that a read past its end is caught.
        const std::unique_ptr<std::uint8_t[]> data(new std::uint8_t[bytes.size()]);
        std::copy(bytes.begin(), bytes.end(), data.get());
        inputs_running = true;
        if (timeout > 0) alarm(static_cast<unsigned>(timeout));  // its default action ends the run
        LLVMFuzzerTestOneInput(data.get(), bytes.size());
        alarm(0);
        inputs_running = false;
        if (rss_mb > 0) {
            rusage usage{};
            getrusage(RUSAGE_SELF, &usage);
            if (usage.ru_maxrss / 1024 >= rss_mb) {
                std::fprintf(stderr, "replay: %ld MiB resident, past the limit of %ld MiB\n", usage.ru_maxrss / 1024,
                             rss_mb);
                return 1;
            }
        }
    }
    std::fprintf(stderr, "replay: %zu inputs, none failed\n", inputs.size());
    return 0;
}
