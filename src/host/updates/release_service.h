#pragma once
// Where releases are asked for and where their pages live: the release
// service's two hosts and the project's account on it, named here only.

#include <string>

namespace update_check {

/// The host of the release service's programming interface.
inline constexpr const char* api_host = "api.github.com";
/// The host of the service's pages for people.
inline constexpr const char* web_host = "github.com";
/// The project's account, which owns the repository.
inline constexpr const char* account = "qk1-varedi";

/// "https://", the web host, "/", the account, "/": the start of every release page.
inline std::string release_page_prefix() { return std::string("https://") + web_host + "/" + account + "/"; }

} // namespace update_check
