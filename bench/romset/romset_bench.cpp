// Importing a full-size synthetic ROM set: every chip at a plausible size,
// deflated, its CRC-32 forced to the set's through its last four bytes.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/romset/rom_chips.h"
#include "core/romset/rom_import.h"

namespace {
namespace bench_romset {

/// Chooses the last four bytes of data so that its CRC-32 is target.
void force_crc(std::vector<u8>& data, u32 target) {
    // The usual reflected CRC-32 table, the same polynomial as zlib's crc32, which computes the
    // register below.
    std::array<u32, 256> table{};
    for (u32 n = 0; n < 256; ++n) {
        u32 c = n;
        for (int k = 0; k < 8; ++k) c = c & 1 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        table[n] = c;
    }
    std::array<u8, 256> by_top{};
    // The top bytes of the 256 entries are all different, so a top byte names its entry and a CRC
    // step can be undone. For example table[1] is 0x77073096, so by_top[0x77] is 1.
    for (u32 n = 0; n < 256; ++n) by_top[table[n] >> 24] = static_cast<u8>(n);
    // The data must hold at least four bytes, or this subtraction wraps.
    const std::size_t body = data.size() - 4;
    // zlib returns the register inverted; the XOR gives back the raw register after the body.
    const u32 reg = static_cast<u32>(crc32(0, data.data(), static_cast<uInt>(body))) ^ 0xFFFFFFFFu;
    // Four zero-byte steps run backwards from the wanted register.
    u32 t = target ^ 0xFFFFFFFFu;
    // A forward step on a zero byte is (c >> 8) ^ table[c & 0xFF]. The entry's index is the low
    // byte that was shifted out, so it goes back in at the bottom: 0x77073096 steps back to 1.
    for (int i = 0; i < 4; ++i) {
        const u8 idx = by_top[t >> 24];
        t = ((t ^ table[idx]) << 8) | idx;
    }
    // Feeding four bytes from reg equals feeding four zero bytes from reg ^ patch, so the patch is
    // the difference between the two registers. It is stored low byte first, the order in which
    // the CRC takes bytes.
    const u32 patch = reg ^ t;
    for (int i = 0; i < 4; ++i) data[body + i] = static_cast<u8>(patch >> (8 * i));
}

/// Bytes that deflate to about half: a noisy low-entropy stream.
std::vector<u8> chip_bytes(std::size_t size, u32 seed) {
    std::vector<u8> d(size);
    u32 x = seed | 1;
    u8 v = 0;
    for (u8& b : d) {
        // Each byte is the last one plus 0 to 7, wrapping at 256. The step comes from bits 16 to
        // 18 because the low bits of such a generator repeat quickly. The same seed gives the same
        // bytes in every run.
        x = x * 1103515245u + 12345u;
        v = static_cast<u8>(v + ((x >> 16) & 7));
        b = v;
    }
    return d;
}

std::vector<u8> deflate_raw(const std::vector<u8>& in) {
    z_stream z{};
    // Negative window bits give a raw deflate stream without zlib's header and checksum, which is
    // what a zip entry holds.
    deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound, asked after the init, gives room enough for the single Z_FINISH call to end
    // the stream.
    std::vector<u8> out(deflateBound(&z, static_cast<uLong>(in.size())));
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

void put16(std::vector<u8>& o, u32 v) {
    o.push_back(static_cast<u8>(v));
    o.push_back(static_cast<u8>(v >> 8));
}
void put32(std::vector<u8>& o, u32 v) {
    // Low half first, as zip fields are little-endian: 0x04034B50 comes out as 50 4B 03 04.
    put16(o, v & 0xFFFF);
    put16(o, v >> 16);
}

/// A zip of deflated entries.
std::vector<u8> make_zip(const std::vector<std::pair<std::string, std::vector<u8>>>& files) {
    // The central directory grows beside the entries, since each of its records repeats the
    // entry's CRC and sizes and adds where its local header starts.
    std::vector<u8> zip, central;
    for (const auto& [name, data] : files) {
        const std::vector<u8> packed = deflate_raw(data);
        const u32 crc = static_cast<u32>(crc32(0, data.data(), static_cast<uInt>(data.size())));
        // Taken before the local header is written, so it is that header's offset.
        const u32 at = static_cast<u32>(zip.size());
        put32(zip, 0x04034B50), put16(zip, 20), put16(zip, 0), put16(zip, 8), put32(zip, 0);
        put32(zip, crc), put32(zip, static_cast<u32>(packed.size())), put32(zip, static_cast<u32>(data.size()));
        put16(zip, static_cast<u32>(name.size())), put16(zip, 0);
        zip.insert(zip.end(), name.begin(), name.end());
        zip.insert(zip.end(), packed.begin(), packed.end());
        put32(central, 0x02014B50), put16(central, 20), put16(central, 20), put16(central, 0);
        put16(central, 8), put32(central, 0), put32(central, crc);
        put32(central, static_cast<u32>(packed.size())), put32(central, static_cast<u32>(data.size()));
        put16(central, static_cast<u32>(name.size())), put16(central, 0), put16(central, 0);
        put16(central, 0), put16(central, 0), put32(central, 0), put32(central, at);
        central.insert(central.end(), name.begin(), name.end());
    }
    // The end record needs the directory's offset, so it is read before central is appended.
    const u32 dir_at = static_cast<u32>(zip.size());
    zip.insert(zip.end(), central.begin(), central.end());
    put32(zip, 0x06054B50), put16(zip, 0), put16(zip, 0);
    put16(zip, static_cast<u32>(files.size())), put16(zip, static_cast<u32>(files.size()));
    put32(zip, static_cast<u32>(central.size())), put32(zip, dir_at), put16(zip, 0);
    return zip;
}

/// Each chip's size: what fills its share of its image.
u32 chip_size(std::size_t row) {
    // Indexed by the row in rom_chips, which must stay below 34.
    static constexpr u32 sizes[34] = {
        0x20000,  0x20000,  0x20000,  0x20000,  0x20000,  0x20000,  0x20000,  0x200000, 0x200000,
        0x20000,  0x20000,  0x80000,  0x80000,  0x80000,  0x80000,  0x80000,  0x80000,  0x80000,
        0x80000,  0x20000,  0x40000,  0x40000,  0x200000, 0x200000, 0x200000, 0x200000, 0x200000,
        0x200000, 0x200000, 0x200000, 0x200000, 0x200000, 0x200000, 0x200000};
    return sizes[row];
}

std::vector<u8> forced_chip(std::size_t size, u32 crc) {
    // The wanted CRC is also the seed, so chips with different CRCs get different streams almost
    // without exception.
    std::vector<u8> d = chip_bytes(size, crc);
    force_crc(d, crc);
    return d;
}

/// qk.zip and kestrelio.zip in a temporary folder, removed at exit.
struct synthetic_set {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "qk_romset_bench";
    std::vector<std::string> paths;

    synthetic_set() {
        std::filesystem::create_directories(dir);
        std::vector<std::pair<std::string, std::vector<u8>>> qk;
        std::map<u32, bool> seen;
        for (std::size_t row = 0; row < rom_chips.size(); ++row) {
            const rom_chip& chip = rom_chips[row];
            // Rows can share a CRC; the first one gives the entry its name and size, and later
            // ones add nothing to the zip.
            if (seen[chip.crc32]) continue;
            seen[chip.crc32] = true;
            qk.emplace_back(std::string(chip.name), forced_chip(chip_size(row), chip.crc32));
        }
        qk.emplace_back(std::string(rom_cxu_program.name), forced_chip(0x10000, rom_cxu_program.crc32));
        std::vector<std::pair<std::string, std::vector<u8>>> io{
            {std::string(rom_ioboard_program.name), forced_chip(0x8000, rom_ioboard_program.crc32)}};
        for (const auto& [name, files] : {std::pair{"qk.zip", &qk}, {"kestrelio.zip", &io}}) {
            const std::vector<u8> zip = make_zip(*files);
            const std::string path = (dir / name).string();
            // The stream is a temporary, so the file is flushed and closed at the end of this
            // statement, before anything imports it.
            std::ofstream(path, std::ios::binary | std::ios::trunc)
                .write(reinterpret_cast<const char*>(zip.data()), static_cast<std::streamsize>(zip.size()));
            paths.push_back(path);
        }
    }
    ~synthetic_set() {
        std::error_code ec;
        // The error_code form reports a failed removal without throwing out of the destructor.
        std::filesystem::remove_all(dir, ec);
    }
};

void BM_import_full_set(benchmark::State& state) {
    // The library may call this function several times while it settles the iteration count; being
    // static, the set is built once and outside the timed loop.
    static const synthetic_set set;
    const std::vector<std::string>& paths = set.paths;
    for (auto _ : state) {
        // Each iteration starts from the paths again, and the result is also freed inside the
        // timing.
        rom_import_result r = import_rom_set(paths);
        if (!r.ok) {
            state.SkipWithError(r.error.c_str());
            break;
        }
        benchmark::DoNotOptimize(r.regions.maincpu.data());
    }
}
BENCHMARK(BM_import_full_set)->Unit(benchmark::kMillisecond);

} // namespace bench_romset
} // namespace
