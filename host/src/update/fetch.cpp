/*
 * Downloads one address into memory with libcurl and returns the bytes, or a sentence saying what
 * failed. fetch turns away addresses that is_update_address does not accept, sets the limits, and
 * lets on_body collect the body while the transfer blocks the calling thread. The outcome is then
 * judged in order: size, transfer error, HTTP status; a partial body is not returned.
 */
#include "update/fetch.hpp"

#include "models/file_download.hpp"
#include "models/http_status.hpp"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <regex>

namespace morvo::update {

namespace {

constexpr long kStallSeconds = 60;

struct Body {
  std::vector<std::uint8_t> bytes;
  std::uint64_t limit = 0;
  bool oversized = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* body = static_cast<Body*>(user);
  std::size_t n = size * count;
  // Checked before the bytes are stored, so the vector never holds more than the limit; a body of
  // exactly that size passes.
  if (body->bytes.size() + n > body->limit) {
    body->oversized = true;
    return 0;  // ends the transfer
  }
  body->bytes.insert(body->bytes.end(), data, data + n);
  return n;
}

// The loopback update stand-in serves plain http; only a build with test hooks fetches from it.
bool is_loopback_http([[maybe_unused]] std::string_view url) {
#if MORVO_TEST_HOOKS
  static const std::regex loopback(R"(^http://127\.0\.0\.1(:[0-9]{1,5})?(/.*)?$)");
  return std::regex_match(url.begin(), url.end(), loopback);
#else
  return false;
#endif
}

}  // namespace

bool is_update_address(std::string_view url) {
  return (url.starts_with("https://") && url.size() > 8) || is_loopback_http(url);
}

std::string manifest_address(const std::string& packaged) {
  const char* set = std::getenv(kUpdateUrlVariable);
  // A variable set to the empty string counts as unset.
  return set && *set ? std::string(set) : packaged;
}

std::expected<std::vector<std::uint8_t>, std::string> fetch(const std::string& url, const FetchLimits& limits) {
  if (!is_update_address(url)) {
    return std::unexpected("updates are fetched over https only, not from " + url);
  }
  static std::once_flag once;
  // Global setup runs once per process, before the first handle; concurrent first callers wait for
  // it.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return std::unexpected(std::string(curl_easy_strerror(CURLE_FAILED_INIT)));
  CURL* c = curl.get();
  Body body{.limit = limits.max_bytes};
  char error_text[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, is_loopback_http(url) ? "http,https" : "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, limits.connect_ms);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, limits.total_ms);
  // Under 1 byte per second for kStallSeconds ends the transfer. This is what stops a stalled
  // release download, which has no total time limit.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
  // A declared length above the limit is refused before any of the body arrives.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_bytes));
  // Keeps libcurl from using signals for its timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
#if MORVO_TEST_HOOKS
  if (const char* ca = std::getenv(models::kTestCaFileVariable); ca && *ca) curl_easy_setopt(c, CURLOPT_CAINFO, ca);
#endif

  CURLcode rc = curl_easy_perform(c);
  // A refusal by on_body comes back as a plain write error, so the flag is tested before rc to
  // give the real reason.
  if (body.oversized || rc == CURLE_FILESIZE_EXCEEDED) {
    return std::unexpected("the update server sent more than " + std::to_string(limits.max_bytes) + " bytes");
  }
  if (rc != CURLE_OK) return std::unexpected("the update server could not be reached: " +
                                             std::string(error_text[0] ? error_text : curl_easy_strerror(rc)));
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // libcurl reports success for a completed answer whatever its status, so a 404 page gets this
  // far and is turned away here.
  if (status != 200) {
    auto reason = models::reason_phrase(status);
    return std::unexpected("the update server answered HTTP " + std::to_string(status) +
                           (reason.empty() ? "" : " " + std::string(reason)));
  }
  // A member of a local is not moved implicitly; without std::move the whole download would be
  // copied.
  return std::move(body.bytes);
}

}  // namespace morvo::update
