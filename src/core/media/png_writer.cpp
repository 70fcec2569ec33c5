/*
 * Turns a pixel array into a complete PNG in memory and can save it to disk. png_bytes builds
 * unfiltered RGB rows, deflates them with zlib and wraps the result in chunks through put_chunk;
 * write_png stores what it returns. An empty vector stands for failure, so a bad size or a failed
 * compression never opens the file.
 */
#include "core/media/png_writer.h"

#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Most significant byte first, as PNG wants: 640 (0x280) becomes 00 00 02 80.
void put_be32(std::vector<u8>& out, u32 v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<u8>(v >> shift));
}

/// Appends a chunk: length, type, data and the CRC-32 of type and data.
void put_chunk(std::vector<u8>& out, const char (&type)[5], const u8* data, std::size_t size) {
    put_be32(out, static_cast<u32>(size));
    // An index rather than a pointer, since the inserts below may reallocate the vector. The CRC
    // starts here because it leaves out the length.
    const std::size_t type_at = out.size();
    out.insert(out.end(), type, type + 4);
    if (size) out.insert(out.end(), data, data + size);
    const uLong crc = crc32(0, out.data() + type_at, static_cast<uInt>(4 + size));
    put_be32(out, static_cast<u32>(crc));
}

} // namespace

std::vector<u8> png_bytes(const u32* pixels, int width, int height) {
    if (width <= 0 || height <= 0) return {};
    const std::size_t w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
    // Each row: filter byte 0 (none), then R, G, B per pixel.
    std::vector<u8> raw(h * (3 * w + 1));
    u8* p = raw.data();
    for (std::size_t y = 0; y < h; ++y) {
        *p++ = 0;
        for (std::size_t x = 0; x < w; ++x) {
            const u32 c = pixels[y * w + x];
            *p++ = static_cast<u8>(c >> 16);
            *p++ = static_cast<u8>(c >> 8);
            *p++ = static_cast<u8>(c);
        }
    }
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<u8> packed(packed_size);
    // packed_size goes in as the buffer's capacity and comes back as the compressed length, so the
    // IDAT chunk must use it and not packed.size().
    if (compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK) return {};

    std::vector<u8> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<u8> header;
    put_be32(header, static_cast<u32>(width));
    put_be32(header, static_cast<u32>(height));
    header.insert(header.end(), {8, 2, 0, 0, 0}); // 8 bits, RGB, deflate, no filter method, no interlace
    put_chunk(out, "IHDR", header.data(), header.size());
    put_chunk(out, "IDAT", packed.data(), packed_size);
    put_chunk(out, "IEND", nullptr, 0);
    return out;
}

void write_png(std::string_view path, const u32* pixels, int width, int height) {
    const std::vector<u8> bytes = png_bytes(pixels, width, height);
    if (bytes.empty()) return;
    // The path is UTF-8 on every system.
    const std::u8string name(path.begin(), path.end());
    // Binary mode keeps Windows from expanding each 0x0A byte into two and breaking the file.
    std::ofstream f(std::filesystem::path(name), std::ios::binary);
    if (!f) return;
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
