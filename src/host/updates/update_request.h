#pragma once
// The release check's one request: the address to ask, and a GET over the
// project's HTTP client, or a local file read in its place for test runs.

#include <atomic>
#include <string>

namespace update_check {

/// The outcome of one request.
struct http_answer {
    int status = 0;    ///< the answer's status; 200 for a file read; 0 when none came or it was too long
    std::string body;  ///< the bytes received, unaltered
    std::string note;  ///< empty on success; else what failed, for the log
};

/// The most of an answer's body kept.
inline constexpr std::size_t max_answer = 1'048'576;

// update_request.cpp

/// The release service's address for the repository: the latest release, or
/// the last 10 releases when this build is a pre-release.
std::string api_url(const std::string& repository, const std::string& build_version);
/// Fetches the address (a file path unless it begins "http://", or
/// "https://" with more after it, in these very letters); blocks until done.
/// timeout_ms bounds each step; cancel, read before each piece of the body,
/// ends the body early.
http_answer http_get(const std::string& url, const std::string& user_agent, int timeout_ms,
                     const std::atomic<bool>* cancel);
/// A local file in place of an answer: status 200 and about 1 MiB at most.
http_answer read_file(const std::string& path);

} // namespace update_check
