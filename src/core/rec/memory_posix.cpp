// The system's pages for the run time, through mmap. Another system gets a
// file of its own beside this one.

#if !defined(_WIN32)

#include <sys/mman.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif

#include <new>

#include "core/rec/asan_fiber.h"
#include "core/rec/coroutine_stack.h"

namespace rec {
namespace {

std::size_t page_size() {
    static const std::size_t size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

std::size_t round_to_pages(std::size_t size) {
    const std::size_t page = page_size();
    return (size + page - 1) / page * page;
}

} // namespace

void stack_block::make_zeroed(std::size_t size) {
    size = round_to_pages(size);
    if (m_mapping && m_size >= size) {
        // Dropped pages of a private anonymous mapping read as zeros again:
        // no 256 MiB of writes, and the memory goes back to the system.
        ::madvise(m_base, m_size, MADV_DONTNEED);
        m_base = m_base + m_size - size;
        m_size = size;
        asan_unpoison(m_base, m_size);
        return;
    }
    release();
    const std::size_t guard = page_size();
    void* p = ::mmap(nullptr, size + guard, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    m_mapping = static_cast<u8*>(p);
    m_mapped = size + guard;
    // An overflow faults on the guard page instead of running into other memory.
    ::mprotect(m_mapping, guard, PROT_NONE);
    m_base = m_mapping + guard;
    m_size = size;
}

void stack_block::release() {
    if (m_mapping) {
        asan_unpoison(m_base, m_size);
        ::munmap(m_mapping, m_mapped);
    }
    m_mapping = m_base = nullptr;
    m_mapped = m_size = 0;
}

code_pages& code_pages::operator=(code_pages&& other) noexcept {
    if (this != &other) {
        release();
        m_base = other.m_base;
        m_size = other.m_size;
        other.m_base = nullptr;
        other.m_size = 0;
    }
    return *this;
}

bool code_pages::map(std::size_t size) {
    release();
    size = round_to_pages(size);
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return false;
    m_base = static_cast<u8*>(p);
    m_size = size;
    return true;
}

bool code_pages::seal() { return m_base && ::mprotect(m_base, m_size, PROT_READ | PROT_EXEC) == 0; }


void code_pages::release() {
    if (m_base) ::munmap(m_base, m_size);
    m_base = nullptr;
    m_size = 0;
}

code_views& code_views::operator=(code_views&& other) noexcept {
    if (this != &other) {
        release();
        m_write = other.m_write;
        m_exec = other.m_exec;
        m_size = other.m_size;
        other.m_write = other.m_exec = nullptr;
        other.m_size = 0;
    }
    return *this;
}

bool code_views::map(std::size_t size) {
    release();
#if defined(__linux__) && defined(SYS_memfd_create)
    size = round_to_pages(size);
    // An anonymous file, mapped twice; the descriptor isn't needed once mapped.
    const int fd = static_cast<int>(::syscall(SYS_memfd_create, "qk_rec_code", 1u /* MFD_CLOEXEC */));
    if (fd < 0) return false;
    bool ok = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
    void* w = ok ? ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    void* x = w != MAP_FAILED ? ::mmap(nullptr, size, PROT_READ | PROT_EXEC, MAP_SHARED, fd, 0) : MAP_FAILED;
    ::close(fd);
    if (x == MAP_FAILED) {
        if (w != MAP_FAILED) ::munmap(w, size);
        return false;
    }
    m_write = static_cast<u8*>(w);
    m_exec = static_cast<u8*>(x);
    m_size = size;
    return true;
#else
    (void)size;
    return false;  // no second view here: the interpreter runs that code
#endif
}

void code_views::release() {
    if (m_write) ::munmap(m_write, m_size);
    if (m_exec) ::munmap(m_exec, m_size);
    m_write = m_exec = nullptr;
    m_size = 0;
}

} // namespace rec

#endif // !_WIN32
