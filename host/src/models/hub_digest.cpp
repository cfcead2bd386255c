/*
 * Follows the response headers of a download line by line and decides, before any body is fetched,
 * whether the hub has vouched for the file. A status line clears the per-answer fields, header
 * lines fill them, and the blank line makes end_of_headers judge them, so lines must arrive in
 * that order. An accepted digest outlives later status lines; the first refusal leaves its text in
 * failure_ and returns false.
 */
#include "models/hub_digest.hpp"

#include "models/model_hub.hpp"

#include <cctype>

namespace morvo::models {
namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

bool is_sha256_hex(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

std::optional<std::string> sha256_from_etag(std::string_view value) {
  value = trim(value);
  // The weak mark stands outside the quotes, so it has to go first: W/"ab" becomes "ab" in quotes,
  // then ab. The size test below keeps a lone quote from counting as both the opening and the
  // closing one.
  if (value.starts_with("W/")) value.remove_prefix(2);
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  if (!is_sha256_hex(value)) return std::nullopt;
  return std::string(value);
}

std::string HubDigestReader::no_digest_text() const {
  return "no published checksum for " + filename_ + "; nothing was downloaded";
}

bool HubDigestReader::on_header_line(std::string_view line, std::string_view response_url) {
  if (line.starts_with("HTTP/")) {
    // A new answer begins (the first, or one after a redirect).
    from_hub_ = is_model_hub_url(std::string(response_url), hub_);
    auto space = line.find(' ');
    // "HTTP/1.1 302 Found" yields the three characters after the first space, so 302. Without a
    // space the status is 0, which end_of_headers passes over like an error status.
    status_ = space == std::string_view::npos ? 0 : std::atol(std::string(line.substr(space + 1, 3)).c_str());
    etag_.reset();
    size_.reset();
    location_.reset();
    return true;
  }
  if (trim(line).empty()) return end_of_headers();
  if (!from_hub_) return true;
  // Only the first colon separates, so the "://" in a Location value stays intact.
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return true;
  auto name = trim(line.substr(0, colon));
  auto value = std::string(trim(line.substr(colon + 1)));
  if (same_name(name, "X-Linked-ETag")) etag_ = value;
  else if (same_name(name, "X-Linked-Size")) size_ = value;
  else if (same_name(name, "Location")) location_ = value;
  return true;
}

bool HubDigestReader::leaves_hub(std::string_view location) const {
  // "/path" and "path" stay on the hub; "//host/path" and absolute addresses go where they name.
  if (location.starts_with("//")) return true;
  if (location.find("://") == std::string_view::npos) return false;
  return !is_model_hub_url(std::string(location), hub_);
}

bool HubDigestReader::end_of_headers() {
  if (!from_hub_ || status_ < 200 || status_ > 399) return true;  // errors are reported by their status
  if (etag_) {
    auto digest = sha256_from_etag(*etag_);
    if (!digest) {
      failure_ = no_digest_text();
      return false;
    }
    // The sizes are compared as text, so with 1048576 expected, "01048576" is refused too. digest_
    // is set only after this check and never holds a checksum whose size disagreed.
    if (!size_ || *size_ != std::to_string(bytes_)) {
      failure_ = size_ ? "the hub lists " + filename_ + " at " + *size_ + " bytes, but " + std::to_string(bytes_) +
                             " bytes were expected; nothing was downloaded"
                       : "the hub gives no size for " + filename_ + ", but " + std::to_string(bytes_) +
                             " bytes were expected; nothing was downloaded";
      return false;
    }
    digest_ = *digest;
    return true;
  }
  // Reached when this answer has no X-Linked-ETag: a digest accepted from an earlier hub answer
  // still counts.
  if (digest_) return true;
  // A hop within the hub may still be followed; the file itself, or the way off the hub, needs a digest.
  bool redirect_within_hub = status_ >= 300 && location_ && !leaves_hub(*location_);
  if (redirect_within_hub) return true;
  failure_ = no_digest_text();
  return false;
}

}  // namespace morvo::models
