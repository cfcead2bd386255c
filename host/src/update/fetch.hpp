#pragma once
// Fetching the manifest and the release into memory over HTTPS, with hard limits on time and size. Plain
// http is accepted only for 127.0.0.1 (the loopback stand-in) and only in a build with test hooks;
// redirects may lead to https only.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace morvo::update {

inline constexpr const char* kUpdateUrlVariable = "MORVO_UPDATE_URL";

struct FetchLimits {
  long connect_ms = 20'000;
  long total_ms = 0;  // 0: no limit on the whole transfer (a stalled one still ends)
  std::uint64_t max_bytes = 0;
};

inline constexpr FetchLimits kManifestLimits{20'000, 30'000, 64 * 1024};
inline constexpr FetchLimits kReleaseLimits{20'000, 0, 512ull * 1024 * 1024};

// https://…, or http://127.0.0.1[:port]/….
bool is_update_address(std::string_view url);

// The manifest's address: MORVO_UPDATE_URL when set, else the packaged one.
std::string manifest_address(const std::string& packaged);

std::expected<std::vector<std::uint8_t>, std::string> fetch(const std::string& url, const FetchLimits& limits);

}  // namespace morvo::update
