#pragma once
// Semantic versions (2.0.0): parsing and precedence, so a release is offered only when it is strictly
// newer than the running one.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvo::update {

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre_release;
  std::string build;  // ignored by precedence
};

std::optional<Version> parse_version(std::string_view text);
// Negative, zero or positive as a has lower, equal or higher precedence than b.
int compare_versions(const Version& a, const Version& b);

}  // namespace morvo::update
