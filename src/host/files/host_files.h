#pragma once
// Files by UTF-8 path: the few platform calls the host's file work needs.

#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/types.h"

struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

/// Blank in the text files the host reads: space, tab, line ends, vertical tab, form feed.
inline bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// host_files.cpp

/// fopen by a UTF-8 path; null when it cannot be opened.
std::FILE* open_file(std::string_view path, const char* mode);
/// Steps over a UTF-8 byte-order mark at the start of a stream just opened
/// (editors on Windows often write one); the stream is unchanged without one.
void skip_byte_order_mark(std::FILE* f);
/// Commits a written stream's data to the disk; false on failure.
bool commit_file(std::FILE* f);
/// The running process's id.
u64 this_process_id();
/// Whether the path exists (any status but "not found"; an error counts as absent).
bool path_exists(std::string_view path);
/// Whether the file can be opened for reading.
bool can_open(const std::string& path);
/// Whether the path is a folder (an error counts as no).
bool is_folder(std::string_view path);
/// Makes the folder and its parents; false when it does not exist afterwards.
bool make_folders(std::string_view path);
/// Fills dest with the file's bytes only when it holds exactly dest.size() bytes.
void read_file_exact(std::string_view path, std::span<u8> dest);
/// The whole file, or nothing when it cannot be read.
bool read_whole_file(std::string_view path, std::vector<u8>& out);
