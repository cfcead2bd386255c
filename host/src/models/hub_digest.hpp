#pragma once
// The hub publishes each file's SHA-256 in the headers of its answer to the file request (the redirect
// to its file store, or the file itself): "X-Linked-ETag" and "X-Linked-Size". When the catalogue has no
// digest, that one is used. Only the hub's own answers count; the store behind the redirect cannot vouch
// for what it serves.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace morvo::models {

class HubDigestReader {
 public:
  HubDigestReader(std::string hub, std::string filename, std::uint64_t bytes)
      : hub_(std::move(hub)), filename_(std::move(filename)), bytes_(bytes) {}

  // One raw header line as the HTTP client hands it over (status line, header, or the blank line that
  // ends the headers), with the address that answer came from. False means: stop before anything more
  // is fetched, with failure() saying why.
  bool on_header_line(std::string_view line, std::string_view response_url);

  const std::optional<std::string>& digest() const { return digest_; }
  const std::optional<std::string>& failure() const { return failure_; }

  // The text for a file whose digest was never published.
  std::string no_digest_text() const;

 private:
  bool end_of_headers();
  bool leaves_hub(std::string_view location) const;

  std::string hub_, filename_;
  std::uint64_t bytes_;
  bool from_hub_ = false;
  long status_ = 0;
  std::optional<std::string> etag_, size_, location_;
  std::optional<std::string> digest_, failure_;
};

// The digest's 64 hex digits once any surrounding quotes (and a weak "W/" mark) are taken away, or
// nothing when the value is anything else (a 40-digit Git object id, say).
std::optional<std::string> sha256_from_etag(std::string_view value);

bool is_sha256_hex(std::string_view text);

}  // namespace morvo::models
