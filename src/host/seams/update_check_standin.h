#pragma once
// Stand-in for the update check: the release version grammar and the release
// page test, which also guard the update keys of settings.ini.
// TODO: update check: the request, the answer and the notice; these two
// tests move there with the same names.

#include <cstdint>
#include <string>
#include <vector>

namespace update_check {

/// The start of a release page of the project's repositories.
inline constexpr const char* release_page_prefix = "https://github.com/qk1-varedi/";

/// A parsed release version.
struct version {
    std::vector<std::uint32_t> numbers;  ///< one to four
    std::string suffix;                  ///< after the '-' that follows the numbers
};

/// One release check on a thread of its own.
// TODO: update check: the request, its thread and the shared record the loop polls.
class checker {
public:
    /// Starts the check; false when no check can run (this stand-in never can).
    bool start(const std::string& url, const std::string& user_agent, const std::string& version,
               const std::string& repository);
};

// update_check_standin.cpp

/// The release service's address for the repository's releases.
std::string api_url(const std::string& repository, const std::string& build_version);
/// True when the text is a release version ("v1.9.0", "2.0-rc1").
bool parse_version(const std::string& text, version& out);
/// True when the address is a release page of that repository (any repository when empty).
bool is_release_page(const std::string& url, const std::string& repository);
/// True when release a is newer than b: numbers first (a missing one counts 0),
/// then a release without a suffix before one with ("2.0" is newer than "2.0-rc1").
bool is_newer(const version& a, const version& b);
/// The root pause page's update row is due: checks are on, the kept tag is
/// newer than this build, its address is the project's release page and no
/// online play is under way.
bool update_note_due(bool check_on, const std::string& tag, const std::string& url, bool online_play);

} // namespace update_check
