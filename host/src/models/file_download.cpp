#include "models/file_download.hpp"

#include "models/http_status.hpp"
#include "models/hub_digest.hpp"
#include "models/model_hub.hpp"
#include "models/progress_throttle.hpp"
#include "models/sha256_file.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>

namespace morvo::models {
namespace fs = std::filesystem;

namespace {

constexpr long kBufferBytes = 1 << 20;
constexpr long kConnectLimitMs = 20'000;

using Outcome = std::expected<void, std::string>;

// A 416 answer to a resume: the server's file is now no longer than the partial file. `size` is the server's
// length from its "Content-Range: bytes */N", when it sent one.
struct RangeRefusal {
  bool refused = false;
  std::optional<std::uint64_t> size;
};

// The N of a "Content-Range: bytes */N" header line (name in any case), else nothing.
std::optional<std::uint64_t> unsatisfied_range_size(std::string_view line) {
  constexpr std::string_view kName = "content-range:";
  if (line.size() < kName.size()) return std::nullopt;
  for (std::size_t i = 0; i < kName.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(line[i])) != kName[i]) return std::nullopt;
  std::string_view value = line.substr(kName.size());
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  constexpr std::string_view kUnit = "bytes */";
  if (value.substr(0, kUnit.size()) != kUnit) return std::nullopt;
  value.remove_prefix(kUnit.size());
  std::uint64_t size = 0;
  std::size_t digits = 0;
  for (char ch : value) {
    if (!std::isdigit(static_cast<unsigned char>(ch))) break;
    if (size > (UINT64_MAX - 9) / 10) return std::nullopt;
    size = size * 10 + static_cast<std::uint64_t>(ch - '0');
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  return size;
}

std::string http_failure(long code) {
  std::string text = "download failed: HTTP " + std::to_string(code);
  if (auto phrase = reason_phrase(code); !phrase.empty()) text += " " + std::string(phrase);
  return text;
}

void emit_progress(HostApp& app, const FileDownload& job, std::uint64_t received) {
  json payload;
  payload["id"] = job.id;
  payload["filename"] = job.filename;
  payload["received"] = received;
  try {
    app.emit(kProgressEvent, payload);
  } catch (...) {
    // The page may be gone; the transfer goes on regardless.
  }
}

// State shared with libcurl's callbacks for one request.
struct Transfer {
  HostApp& app;
  CancelSet& cancels;
  const FileDownload& job;
  fs::path part;
  CURL* curl = nullptr;
  std::uint64_t resume = 0;
  std::uint64_t received = 0;
  int fd = -1;
  bool started = false;  // the status was accepted and the partial file opened
  bool oversized = false;  // the body went past the expected size
  std::optional<std::string> failure;
  std::optional<ProgressThrottle> throttle;
  HubDigestReader* hub = nullptr;  // set when the digest must come from the hub's answer
  RangeRefusal* range = nullptr;  // where a 416 answer to the resume is told

  ~Transfer() { close_file(); }

  bool close_file() {
    if (fd < 0) return true;
    bool ok = ::close(fd) == 0;
    fd = -1;
    return ok;
  }

  // Decides from the final response's status, before any byte of the body is stored.
  bool begin() {
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    if (code == 200 && resume > 0) {
      resume = 0;  // the server ignored the range: the body is the whole file
    } else if (code < 200 || code > 299) {
      failure = http_failure(code);
      if (range) range->refused = code == 416 && resume > 0;
      return false;
    }
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (resume > 0 ? O_APPEND : O_TRUNC);
    fd = ::open(part.c_str(), flags, 0666);
    if (fd < 0) {
      failure = "could not write " + part.string() + ": " + std::strerror(errno);
      return false;
    }
    received = resume;
    throttle.emplace(ProgressThrottle::Clock::now());
    started = true;
    return true;
  }

  bool store(const char* data, std::size_t length) {
    while (length > 0) {
      ssize_t wrote = ::write(fd, data, length);
      if (wrote < 0) {
        if (errno == EINTR) continue;
        failure = std::string("could not write model file: ") + std::strerror(errno);
        return false;
      }
      data += wrote;
      length -= static_cast<std::size_t>(wrote);
    }
    return true;
  }

  bool cancelled() {
    if (!cancels.contains(job.id)) return false;
    failure = "cancelled";
    return true;
  }
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::size_t length = size * count;
  if (t.cancelled()) return CURL_WRITEFUNC_ERROR;
  if (!t.started && !t.begin()) return CURL_WRITEFUNC_ERROR;
  // Nothing past the expected size is written: a server that keeps sending would otherwise fill the disk.
  if (length > t.job.bytes - t.received) {
    t.oversized = true;
    t.failure = "download failed: the server sent more than the expected " + std::to_string(t.job.bytes) + " bytes";
    return CURL_WRITEFUNC_ERROR;
  }
  if (!t.store(data, length)) return CURL_WRITEFUNC_ERROR;
  t.received += length;
  if (t.throttle->due(ProgressThrottle::Clock::now())) emit_progress(t.app, t.job, t.received);
  return length;
}

// Every header line of every answer, redirects included, arrives here before that answer's body and
// before a redirect is followed, so a missing or unusable hub digest stops the request in time.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::size_t length = size * count;
  const std::string_view line(data, length);
  if (t.range) {
    if (line.starts_with("HTTP/")) t.range->size.reset();  // each answer of a redirect chain has its own headers
    if (auto server_size = unsatisfied_range_size(line)) t.range->size = server_size;
  }
  if (!t.hub) return length;
  const char* url = nullptr;
  curl_easy_getinfo(t.curl, CURLINFO_EFFECTIVE_URL, &url);
  if (t.hub->on_header_line({data, length}, url ? url : "")) return length;
  t.failure = *t.hub->failure();
  return 0;
}

// Called by libcurl about once a second even while no data arrives, so a cancel also ends a stalled body.
int on_tick(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->cancelled() ? 1 : 0;
}

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Settings every request to the hub shares: the connect limit, no overall limit, and the test-only
// trust anchor and address override.
void common_options(CURL* c, const std::string& url, char* error_text, curl_slist*& connect_to) {
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, kConnectLimitMs);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 0L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
#if MORVO_TEST_HOOKS
  if (const char* ca = std::getenv(kTestCaFileVariable); ca && *ca) curl_easy_setopt(c, CURLOPT_CAINFO, ca);
  if (const char* to = std::getenv(kTestConnectToVariable); to && *to) {
    connect_to = curl_slist_append(nullptr, to);
    curl_easy_setopt(c, CURLOPT_CONNECT_TO, connect_to);
  }
#else
  (void)connect_to;
#endif
}

// Fetches the body into the partial file, appending from resume when the server honours the range.
Outcome fetch(HostApp& app, CancelSet& cancels, const FileDownload& job, const fs::path& part,
              std::uint64_t resume, HubDigestReader* hub, RangeRefusal& refusal) {
  global_init();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return std::unexpected(curl_easy_strerror(CURLE_FAILED_INIT));

  Transfer t{app, cancels, job, part};
  t.curl = curl.get();
  t.resume = resume;
  t.hub = hub;
  refusal = {};
  t.range = &refusal;

  char error_text[CURL_ERROR_SIZE] = {};
  std::string range_header = "Range: bytes=" + std::to_string(resume) + "-";
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, curl_slist_free_all);
  if (resume > 0) headers.reset(curl_slist_append(nullptr, range_header.c_str()));

  CURL* c = curl.get();
  curl_slist* connect_to = nullptr;
  common_options(c, job.url, error_text, connect_to);
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> connect_to_owner(connect_to, curl_slist_free_all);
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, kBufferBytes);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_tick);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);

  CURLcode rc = curl_easy_perform(c);
  if (t.oversized) {
    // What arrived cannot be trusted as a prefix of the file, so it is not kept for a resume.
    t.close_file();
    std::error_code ignored;
    fs::remove(part, ignored);
  }
  if (t.failure) return std::unexpected(*t.failure);

  // A connection closed before the announced length is a body that ended early: what arrived is kept
  // and the next attempt resumes from it.
  if (rc == CURLE_OK || rc == CURLE_PARTIAL_FILE) {
    if (!t.started && !t.begin()) return std::unexpected(*t.failure);
    if (!t.close_file()) return std::unexpected(std::string("could not write model file: ") + std::strerror(errno));
    if (t.received != job.bytes)
      return std::unexpected("download ended early (" + std::to_string(t.received) + " of " +
                             std::to_string(job.bytes) + " bytes); try again to resume");
    emit_progress(app, job, job.bytes);
    return {};
  }
  std::string reason = error_text[0] ? error_text : curl_easy_strerror(rc);
  return std::unexpected((t.started ? "download interrupted: " : "download failed: ") + reason);
}

// A partial file that is already complete needs only the hub's digest: one HEAD, redirects not followed.
std::expected<std::string, std::string> ask_hub_digest(const FileDownload& job, HubDigestReader& hub) {
  global_init();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return std::unexpected(curl_easy_strerror(CURLE_FAILED_INIT));
  CURL* c = curl.get();
  char error_text[CURL_ERROR_SIZE] = {};
  curl_slist* connect_to = nullptr;
  common_options(c, job.url, error_text, connect_to);
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> connect_to_owner(connect_to, curl_slist_free_all);
  struct Reading {
    HubDigestReader& hub;
    CURL* curl;
  } reading{hub, c};
  curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &reading);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, +[](char* data, std::size_t size, std::size_t count, void* user) {
    auto& r = *static_cast<Reading*>(user);
    const char* url = nullptr;
    curl_easy_getinfo(r.curl, CURLINFO_EFFECTIVE_URL, &url);
    return r.hub.on_header_line({data, size * count}, url ? url : "") ? size * count : std::size_t{0};
  });
  CURLcode rc = curl_easy_perform(c);
  if (hub.failure()) return std::unexpected(*hub.failure());
  if (rc != CURLE_OK)
    return std::unexpected("download failed: " + std::string(error_text[0] ? error_text : curl_easy_strerror(rc)));
  long code = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
  if (code < 200 || code > 399) return std::unexpected(http_failure(code));
  if (!hub.digest()) return std::unexpected(hub.no_digest_text());
  return *hub.digest();
}

Outcome verify_and_place(const FileDownload& job, const std::string& expected, const fs::path& part,
                         const fs::path& target) {
  auto digest = sha256_of_file(part);
  if (!digest) return std::unexpected(digest.error());
  if (!same_digest(*digest, expected)) {
    std::error_code ignored;
    fs::remove(part, ignored);
    return std::unexpected(job.filename + " failed its checksum; try again");
  }
  std::error_code ec;
  fs::rename(part, target, ec);
  if (ec) return std::unexpected(ec.message());
  return {};
}

std::string wrong_size_on_server(const FileDownload& job, std::uint64_t server_size) {
  return "download failed: the server's copy of " + job.filename + " is " + std::to_string(server_size) +
         " bytes, not the expected " + std::to_string(job.bytes) + "; the partial download was deleted";
}

}  // namespace

bool is_acceptable_file_name(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos && name.find("..") == std::string::npos &&
         name.find('\0') == std::string::npos;
}

std::expected<void, std::string> download_file(HostApp& app, CancelSet& cancels, const FileDownload& job) {
  if (!is_acceptable_file_name(job.filename)) return std::unexpected("bad file name " + job.filename);

  const fs::path dir = job.dir;
  const fs::path target = dir / job.filename;
  const fs::path part = dir / (job.filename + ".part");
  std::error_code ec;

  auto target_size = fs::file_size(target, ec);
  if (!ec && target_size == job.bytes) return {};

  // A catalogue digest counts first; without one the hub's own is taken from its answer. A malformed
  // catalogue digest could never be matched, so nothing is fetched for it.
  const bool from_hub = job.sha256.empty();
  HubDigestReader hub(model_hub_address(), job.filename, job.bytes);
  if (!from_hub && !is_sha256_hex(job.sha256)) return std::unexpected(hub.no_digest_text());

  fs::create_directories(dir, ec);
  if (ec) return std::unexpected("could not create " + job.dir + ": " + ec.message());

  std::uint64_t resume = 0;
  bool have_part = false;
  if (auto size = fs::file_size(part, ec); !ec) {
    have_part = true;
    resume = size;
  }
  if (resume > job.bytes) {
    fs::remove(part, ec);
    resume = 0;
    have_part = false;
  }

  if (!(have_part && resume == job.bytes)) {
    RangeRefusal range;
    auto fetched = fetch(app, cancels, job, part, resume, from_hub ? &hub : nullptr, range);
    // A 416 to a resume: the server's file is now shorter than the partial file, whose bytes can no longer
    // be trusted as its beginning and can never be resumed. The partial file goes and the file starts over
    // once; when the server's whole file is exactly what the partial file holds, starting over would only
    // fetch it again, so the answer names the server's size instead.
    if (!fetched && range.refused) {
      fs::remove(part, ec);
      if (range.size && *range.size == resume) return std::unexpected(wrong_size_on_server(job, *range.size));
      hub = HubDigestReader(model_hub_address(), job.filename, job.bytes);
      fetched = fetch(app, cancels, job, part, 0, from_hub ? &hub : nullptr, range);
    }
    if (!fetched) return fetched;
    if (from_hub && !hub.digest()) return std::unexpected(hub.no_digest_text());
    return verify_and_place(job, from_hub ? *hub.digest() : job.sha256, part, target);
  }
  if (!from_hub) return verify_and_place(job, job.sha256, part, target);
  auto published = ask_hub_digest(job, hub);
  if (!published) return std::unexpected(published.error());
  return verify_and_place(job, *published, part, target);
}

}  // namespace morvo::models
