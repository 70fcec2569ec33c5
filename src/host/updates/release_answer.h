#pragma once
// Release versions, their order, the test that a page belongs to the
// project's repository, and the reading of the release service's answer into
// a result: a newer release, up to date, or a failed check.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace update_check {

/// A parsed release version.
struct version {
    std::vector<std::uint32_t> numbers;  ///< one to four, each 0..999,999,999
    std::string suffix;                  ///< after the '-' that follows the numbers; empty when none
};

/// The outcome of one check.
struct result {
    int kind = 2;      ///< 0 a newer release is out, 1 up to date (or no release build), 2 the check failed
    std::string tag;   ///< the chosen release's tag, as the service wrote it
    std::string url;   ///< its page, as written
    std::string note;  ///< one English line for the log
};

// release_answer.cpp

/// True when the text is a release version ("v1.9.0", "2.0-rc1"); out is emptied first.
bool parse_version(const std::string& text, version& out);
/// Where the pre-release mark ("beta", "rc", then up to 9 digits) of a suffix
/// begins, in its last '-' part; npos when it has none.
std::size_t kind_start(const std::string& suffix);
/// 1 when a is newer than b, -1 when older, 0 when equal.
int compare(const version& a, const version& b);
/// The order of two suffix stems (1, 0, -1): an empty stem is the newest.
int compare_identifiers(const std::string& a, const std::string& b);
/// The parts between dots, empty ones kept ("" gives one empty part).
std::vector<std::string> split_on_dots(const std::string& text);
/// True when the address is a release page of that repository of the
/// project's account (any repository when it is empty).
bool is_release_page(const std::string& url, const std::string& repository);
/// The tag without one leading 'v' or 'V'.
std::string strip_v(const std::string& tag);
/// The decision on one answer of the release service, for this build's version.
result read_answer(int status, const std::string& body, const std::string& build_version,
                   const std::string& repository);

} // namespace update_check
