/*
 * Turns untrusted-length zip bytes into a list of entries and unpacks them on request. Opening
 * from a path ends in the in-memory route, which keeps the bytes and walks the central directory
 * once. Extraction then goes back to those same bytes through the offsets kept in each entry, so
 * an entry is only meaningful with the reader that listed it, and only until that reader opens
 * something else. Offsets are range-checked before the bytes behind them are read.
 */
#include "core/romset/zip_reader.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>

#include "core/common/byte_order.h"
#include "core/romset/host_paths.h"

namespace {

constexpr u32 sig_end = 0x06054B50;
constexpr u32 sig_central = 0x02014B50;
constexpr u32 sig_local = 0x04034B50;
constexpr u64 end_size = 22;
constexpr u64 central_size = 46;
constexpr u64 local_size = 30;
constexpr u64 max_comment = 0xFFFF;

// Callers check that [at, at + n) lies inside the data; offsets are 64-bit so
// that sums of 32-bit fields cannot wrap.
u16 le16(const std::vector<u8>& d, u64 at) { return load_le16(d.data() + at); }
u32 le32(const std::vector<u8>& d, u64 at) { return load_le32(d.data() + at); }
// Subtracts instead of adding, so no sum can overflow; the first test keeps the subtraction from
// wrapping. With 100 bytes, at 90 and n 10 pass, while at 101 fails before 100 - 101 is computed.
bool inside(const std::vector<u8>& d, u64 at, u64 n) { return at <= d.size() && n <= d.size() - at; }

bool inflate_raw(const u8* in, u32 in_size, std::vector<u8>& out) {
    z_stream z{};
    // Negative window bits select raw deflate, since zip data carries no zlib header or trailer.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
    u8 spare = 0; // zlib refuses a null output even when nothing is to be written
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = in_size;
    z.next_out = out.empty() ? &spare : out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&z, Z_FINISH);
    // Both tests matter: a stream longer than out never reaches its end, and a shorter one ends
    // with too few bytes written.
    const bool ok = rc == Z_STREAM_END && z.total_out == out.size();
    inflateEnd(&z);
    return ok;
}

} // namespace

bool zip_reader::open(std::string_view path) {
    data.clear();
    entries.clear();
    const std::filesystem::path p = make_path(path);
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(p, ec);
    if (ec || size < end_size || size > zip_archive_limit) return false;
    std::ifstream file(p, std::ios::binary);
    if (!file) return false;
    std::vector<u8> bytes(static_cast<std::size_t>(size));
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    if (static_cast<std::uintmax_t>(file.gcount()) != size) return false;
    return open_memory(std::move(bytes));
}

bool zip_reader::open_memory(std::vector<u8> bytes) {
    data = std::move(bytes);
    entries.clear();
    // The minimum size lets the search for the end record start at size - 22 without going below
    // zero.
    if (data.size() < end_size || data.size() > zip_archive_limit || !list_entries()) {
        data.clear();
        entries.clear();
        return false;
    }
    return true;
}

bool zip_reader::list_entries() {
    // The end record sits before a comment of at most 64 KiB; a signature that
    // also appears inside the comment wins when it lies higher up.
    const u64 size = data.size();
    // For 70000 bytes the search runs from 69978 down to 4443, the earliest place a full-length
    // comment allows.
    const u64 lowest = size > end_size + max_comment ? size - end_size - max_comment : 0;
    u64 end = size - end_size;
    while (le32(data, end) != sig_end) {
        if (end == lowest) return false;
        --end;
    }
    const u16 count = le16(data, end + 10);
    u64 at = le32(data, end + 16);
    entries.reserve(count);
    while (entries.size() < count) {
        if (!inside(data, at, central_size) || le32(data, at) != sig_central) return false;
        const u16 name_len = le16(data, at + 28);
        if (!inside(data, at + central_size, name_len)) return false;
        zip_entry e;
        e.method = le16(data, at + 10);
        e.crc32 = le32(data, at + 16);
        e.compressed_size = le32(data, at + 20);
        e.size = le32(data, at + 24);
        e.local_offset = le32(data, at + 42);
        const char* name = reinterpret_cast<const char*>(data.data() + at + central_size);
        const std::string_view full(name, name_len);
        const std::size_t slash = full.rfind('/');
        // Folders are dropped so that lookups match bare names: "qk/a.bin" becomes "a.bin".
        e.name = std::string(slash == std::string_view::npos ? full : full.substr(slash + 1));
        entries.push_back(std::move(e));
        // Steps over the name, extra field and comment; the check at the top of the loop catches a
        // step past the end.
        at += central_size + name_len + le16(data, at + 30) + le16(data, at + 32);
    }
    return true;
}

bool zip_reader::extract(const zip_entry& entry, std::vector<u8>& out) const {
    const u64 header = entry.local_offset;
    if (!inside(data, header, local_size) || le32(data, header) != sig_local) return false;
    // The local header has its own name and extra lengths, which may differ from the central
    // record's, so the data's start is worked out from these.
    const u64 start = header + local_size + le16(data, header + 26) + le16(data, header + 28);
    if (!inside(data, start, entry.compressed_size)) return false;
    // Checked before the resize, so a corrupt size field cannot demand a huge allocation.
    if (entry.size > zip_entry_limit) return false;
    out.resize(entry.size);
    const u8* in = data.data() + start;
    switch (entry.method) {
    case 0:
        if (entry.compressed_size != entry.size) return false;
        std::copy_n(in, entry.size, out.begin());
        break;
    case 8:
        if (!inflate_raw(in, entry.compressed_size, out)) return false;
        break;
    default:
        return false;
    }
    const uLong crc = crc32(0L, out.empty() ? Z_NULL : out.data(), static_cast<uInt>(out.size()));
    return crc == entry.crc32;
}
