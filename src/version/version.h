#pragma once
// Constants of the build.

inline constexpr const char* program_version = "v1.9.0";
inline constexpr const char* build_date = "Nov 29 2026";
inline constexpr const char* repository_name = "qk1-varedi";

#include <string>

// version.cpp

/// The build's identity: version, build date and revision tag, space-separated.
std::string build_identity();
