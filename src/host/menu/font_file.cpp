/*
 * Gives a font file's bytes together with a shared owner that keeps them readable. A regular,
 * non-empty file is mapped where the platform allows, a mapping that fails falls back to reading
 * the whole file, and a file that can't be opened yields an empty record.
 */
#include "host/menu/font_file.h"

#include <fstream>
#include <vector>

#if defined(__unix__) || defined(__APPLE__)
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#define QK_MAP_FONTS 1
#endif

namespace menu_fonts {

namespace {

font_file read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    const std::streamoff length = in.tellg();
    if (length <= 0) return {};
    auto bytes = std::make_shared<std::vector<unsigned char>>(static_cast<std::size_t>(length));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes->data()), length)) return {};
    font_file f;
    f.data = bytes->data();
    f.size = bytes->size();
    // The data pointer is taken before this move empties bytes; the vector itself stays put, so
    // the pointer remains valid.
    f.owner = std::move(bytes);
    return f;
}

} // namespace

font_file open_font_file(const std::string& path) {
#ifdef QK_MAP_FONTS
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
        ::close(fd);
        return {};
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (p == MAP_FAILED) return read_whole(path);
    font_file f;
    f.data = static_cast<const unsigned char*>(p);
    f.size = size;
    // The mapping outlives the closed descriptor. munmap needs the length, so the deleter carries
    // it.
    f.owner = std::shared_ptr<const void>(p, [size](const void* q) { ::munmap(const_cast<void*>(q), size); });
    return f;
#else
    return read_whole(path);
#endif
}

} // namespace menu_fonts
