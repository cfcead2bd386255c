#pragma once
#include <expected>
#include <filesystem>
#include <string>

namespace morvo::models {

// SHA-256 of a file's content on disk as 64 lower-case hex digits; errors are the system's text alone.
std::expected<std::string, std::string> sha256_of_file(const std::filesystem::path& path);

// Two hex digests are the same when they have equal length and equal letters, ignoring ASCII case.
bool same_digest(const std::string& a, const std::string& b);

}  // namespace morvo::models
