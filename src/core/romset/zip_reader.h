#pragma once
// A small reader for the ROM set's zip archives: the whole archive in memory,
// its entries from the central directory, stored and deflated entries
// extracted with their CRC-32 checked. No ZIP64, disks, flags or encryption.

#include <string>
#include <string_view>
#include <vector>

#include "core/common/types.h"

/// One entry as its central-directory record gives it.
struct zip_entry {
    std::string name;     ///< after the last '/'; empty for a folder entry
    u32 crc32 = 0;        ///< of the uncompressed data
    u32 compressed_size = 0;
    u32 size = 0;
    u32 local_offset = 0; ///< of its local header in the archive
    u16 method = 0;       ///< 0 stored, 8 deflated; others are not extracted
};

/// Largest archive the reader loads.
inline constexpr u64 zip_archive_limit = 0x10000000;
/// Largest entry it extracts.
inline constexpr u64 zip_entry_limit = 0x4000000;

/// A zip archive read whole into memory.
class zip_reader {
public:
    std::vector<u8> data;
    std::vector<zip_entry> entries;

    // zip_reader.cpp

    /// Reads the file (UTF-8 path) and lists its entries; false when it is not a readable zip.
    bool open(std::string_view path);
    /// The same for an archive already in memory.
    bool open_memory(std::vector<u8> bytes);
    /// The entry's data in out; false when it cannot be extracted or fails its CRC-32.
    bool extract(const zip_entry& entry, std::vector<u8>& out) const;

private:
    bool list_entries();
};
