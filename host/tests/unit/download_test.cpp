// Model file downloads against a scripted HTTPS server on the loopback address, with a certificate made
// for the run and trusted through the test CA setting.
#include "../fixtures/download_server.hpp"
#include "../fixtures/models_root.hpp"
#include "dispatch/commands.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace morvo {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::string kServerScript = std::string(MORVO_SOURCE_ROOT_FOR_TESTS) + "/host/tests/fixtures/download_server.mjs";

// The time is taken when the event is emitted, which lets ProgressEventsAreThrottled measure the
// gaps between events.
struct Event {
  std::string name;
  json payload;
  Clock::time_point at;
};

// Plays the host application for a download and keeps each emitted event. Downloads run on other
// threads in some tests, two of them at once, so the list is touched only under the mutex.
class RecordingApp : public HostApp {
 public:
  void emit(const std::string& event, const json& payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back({event, payload, Clock::now()});
  }
  // Runs the function at once on the calling thread, since no main loop exists here to pick it up
  // later.
  void post_to_main(std::function<void()> fn) override { fn(); }
  fs::path app_data_dir() const override { return fs::temp_directory_path(); }
  fs::path resource_dir() const override { return fs::temp_directory_path(); }

  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

  // An empty id selects every event. The result is a copy, so a test can go through it without
  // holding the lock while a download is still emitting.
  std::vector<Event> events(const std::string& id = "") const {
    std::lock_guard lock(mutex_);
    std::vector<Event> chosen;
    for (const auto& e : events_)
      if (id.empty() || e.payload.value("id", "") == id) chosen.push_back(e);
    return chosen;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

// The same seed gives the same bytes on every run. Tests use different seeds to get contents of
// equal length that differ: 7 for the served file, 11 for a second model, 99 for garbage.
std::string random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string data(size, '\0');
  for (auto& c : data) c = static_cast<char>(gen() & 0xff);
  return data;
}

// Gives the digest in lower case, two digits a byte: 0xAF becomes "a" from the high four bits and
// "f" from the low four. Tests that need the other case pass the result through upper().
std::string sha256_hex(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    static constexpr char kHex[] = "0123456789abcdef";
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

// A file that can't be opened reads as an empty string, so comparing a missing file with real
// content fails the check and doesn't throw.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Replaces what was there. It neither creates folders nor reports a failed open, so a test has to
// create the parent folder before calling it.
void write_file(const fs::path& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

std::string upper(std::string text) {
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char can hold.
  for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Every event of one download: the payload keys in order, the names right, received never going back.
void expect_well_formed(const std::vector<Event>& events, const std::string& id, const std::string& filename) {
  std::uint64_t previous = 0;
  for (const auto& e : events) {
    EXPECT_EQ(e.name, "model-download-progress");
    // Stops before the iterator below could run past the end of a shorter payload.
    ASSERT_EQ(e.payload.size(), 3u);
    // One iterator walks through the three keys, so the checks test their order and not just their
    // presence. This needs a json type that keeps insertion order.
    auto key = e.payload.begin();
    EXPECT_EQ(key.key(), "id");
    EXPECT_EQ((++key).key(), "filename");
    EXPECT_EQ((++key).key(), "received");
    EXPECT_EQ(e.payload["id"], id);
    EXPECT_EQ(e.payload["filename"], filename);
    auto received = e.payload["received"].get<std::uint64_t>();
    // Equal values in a row are accepted: 100, 100, 300 passes and 300, 100 fails.
    EXPECT_GE(received, previous);
    previous = received;
  }
}

// Shares one server among all tests of the suite, while each test gets its own models root, served
// file and partial file. The environment variables set for the suite point the download code at
// that server, so a test that changes them has to put them back before it can end.
class DownloadTest : public ::testing::Test {
 protected:
  // Not a multiple of the chunk sizes the tests serve, so a body ends in a partial chunk: with
  // 16384 bytes a chunk, 18 full ones leave 5095 bytes.
  static constexpr std::size_t kSize = 300'007;
  static constexpr const char* kName = "model-Q4.gguf";
  static constexpr const char* kPath = "/org/repo/resolve/main/model-Q4.gguf";

  static void SetUpTestSuite() {
    // Both NO_PROXY spellings are set below, so a proxy configured on the machine is not put
    // between the client and the loopback address.
    server_ = new testing::DownloadServer(kServerScript);
    ::setenv("MORVO_MODEL_HUB_URL", server_->base().c_str(), 1);
    ::setenv("MORVO_TEST_CA_FILE", server_->ca_file().c_str(), 1);
    ::setenv("no_proxy", "127.0.0.1,localhost", 1);
    ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    models_root_.emplace();
    root_ = models_root_->base();
    // This folder is only named here, not created. A successful download has to make it, and the
    // refusal tests check that it is still missing.
    dir_ = root_ / "models" / "some-model";
    content_ = random_bytes(kSize, 7);
    source_ = root_ / "served.bin";
    write_file(source_, content_);
    // Forgets the requests of earlier tests, as the server outlives each of them and requests()
    // reports whatever it has recorded.
    server_->reset();
    server_->route(kPath, {{"file", source_.string()}});
  }
  void TearDown() override { models_root_.reset(); }

  // A fresh folder, no events seen, and the file served at kPath with the route's options.
  void start_over(json route) {
    // The framework calls SetUp and TearDown once per test and not per table row, so rows go
    // through them here to keep files of one row from reaching the next.
    TearDown();
    SetUp();
    app_.clear();
    // Has to follow SetUp, which gives source_ its path under the new root; the caller's table
    // can't know that path.
    route["file"] = source_.string();
    server_->route(kPath, route);
  }

  std::string url(const std::string& path = kPath) const { return server_->base() + path; }
  fs::path target() const { return dir_ / kName; }
  // The tests plant and inspect partial files under this name, so it must stay the one the
  // download code uses.
  fs::path part() const { return dir_ / (std::string(kName) + ".part"); }

  // An empty digest means the right one here, so it can't be handed on through this helper. Tests
  // that need an empty or malformed digest call model_download_file themselves.
  Result<Unit> download(const std::string& id = "some-model", const std::string& digest = "") {
    return model_download_file(app_, id, url(), dir_.string(), kName, kSize,
                               digest.empty() ? sha256_hex(content_) : digest);
  }

  // (path, Range header or null) of every request the server saw.
  std::vector<std::pair<std::string, std::optional<std::string>>> requests() const {
    // A missing Range shows that the transfer began at byte zero, while "bytes=100000-" shows a
    // resume after 100,000 bytes already on disk.
    std::vector<std::pair<std::string, std::optional<std::string>>> seen;
    for (const auto& r : server_->requests())
      seen.emplace_back(r["path"], r["range"].is_null() ? std::nullopt : std::optional(r["range"].get<std::string>()));
    return seen;
  }

  static testing::DownloadServer* server_;
  std::optional<testing::ModelsRoot> models_root_;
  RecordingApp app_;
  fs::path root_, dir_, source_;
  std::string content_;
};

// Static so that the suite's set-up can start the server before any fixture object exists.
testing::DownloadServer* DownloadTest::server_ = nullptr;

using Requests = std::vector<std::pair<std::string, std::optional<std::string>>>;

// One table for the transfer itself: what lies on disk before, how the server answers, what must come
// out (error, requests sent, the partial and the target file afterwards, progress events).
TEST_F(DownloadTest, TransferTable) {
  enum class Before { Nothing, PartPrefix, PartGarbage, PartOversize, PartComplete, TargetSameSize, TargetOtherSize };
  enum class PartAfter { Absent, Unchanged, Prefix };
  enum class TargetAfter { Content, Absent, Unchanged };
  enum class Events { None, Complete, Incomplete };
  enum class Digest { Right, Upper, Wrong };
  struct Case {
    std::string name;
    json route;
    Before before;
    // Read only for PartPrefix and PartGarbage; the other starting states have a fixed size.
    std::size_t before_bytes;
    Digest digest;
    // Empty when the download must succeed, otherwise the whole error text.
    std::string error;
    Requests requests;
    PartAfter part_after;
    // Read only together with PartAfter::Prefix.
    std::size_t part_bytes;
    TargetAfter target_after;
    Events events;
  };
  const std::string size = std::to_string(kSize);
  // With these sizes the text begins "download ended early (299997 of 300007 bytes)".
  const std::string short_by_10 = "download ended early (" + std::to_string(kSize - 10) + " of " + size +
                                  " bytes); try again to resume";
  const Requests fresh = {{kPath, std::nullopt}};
  const Requests none = {};
  // Each row names a full outcome, because one fault can hide behind another: a digest failure,
  // for instance, must also remove the partial file, while an HTTP error or a short body must
  // leave it for a resume.
  const std::vector<Case> cases = {
      {"fresh download", {}, Before::Nothing, 0, Digest::Right, "", fresh, PartAfter::Absent, 0,
       TargetAfter::Content, Events::Complete},
      {"resume sends the range", {}, Before::PartPrefix, 100'000, Digest::Right, "", {{kPath, "bytes=100000-"}},
       PartAfter::Absent, 0, TargetAfter::Content, Events::Complete},
      {"a 200 to a range restarts from zero", {{"ignoreRange", true}}, Before::PartGarbage, 100'000,
       Digest::Right, "", {{kPath, "bytes=100000-"}}, PartAfter::Absent, 0, TargetAfter::Content,
       Events::Complete},
      {"404 keeps the partial file", {{"status", 404}}, Before::PartPrefix, 1000, Digest::Right,
       "download failed: HTTP 404 Not Found", {{kPath, "bytes=1000-"}}, PartAfter::Unchanged, 0,
       TargetAfter::Absent, Events::None},
      {"416 without a body keeps the partial file", {{"status", 416}, {"emptyBody", true}}, Before::PartPrefix,
       1000, Digest::Right, "download failed: HTTP 416 Range Not Satisfiable", {{kPath, "bytes=1000-"}},
       PartAfter::Unchanged, 0, TargetAfter::Absent, Events::None},
      {"500 on a fresh download leaves nothing", {{"status", 500}}, Before::Nothing, 0, Digest::Right,
       "download failed: HTTP 500 Internal Server Error", fresh, PartAfter::Absent, 0, TargetAfter::Absent,
       Events::None},
      {"body 10 bytes short, shorter length announced", {{"short", 10}, {"shortMode", "length"}},
       Before::Nothing, 0, Digest::Right, short_by_10, fresh, PartAfter::Prefix, kSize - 10,
       TargetAfter::Absent, Events::Incomplete},
      {"body 10 bytes short, connection closed early", {{"short", 10}, {"shortMode", "close"}},
       Before::Nothing, 0, Digest::Right, short_by_10, fresh, PartAfter::Prefix, kSize - 10,
       TargetAfter::Absent, Events::Incomplete},
      {"wrong digest removes the partial file", {}, Before::Nothing, 0, Digest::Wrong,
       std::string(kName) + " failed its checksum; try again", fresh, PartAfter::Absent, 0,
       TargetAfter::Absent, Events::Complete},
      {"upper-case digest is accepted", {}, Before::Nothing, 0, Digest::Upper, "", fresh, PartAfter::Absent, 0,
       TargetAfter::Content, Events::Complete},
      {"finished target of the exact size needs nothing", {}, Before::TargetSameSize, 0, Digest::Right, "",
       none, PartAfter::Absent, 0, TargetAfter::Unchanged, Events::None},
      {"target of another size is replaced", {}, Before::TargetOtherSize, 0, Digest::Right, "", fresh,
       PartAfter::Absent, 0, TargetAfter::Content, Events::Complete},
      {"complete partial file goes straight to the digest", {}, Before::PartComplete, 0, Digest::Right, "",
       none, PartAfter::Absent, 0, TargetAfter::Content, Events::None},
      {"complete partial file with a wrong digest is removed", {}, Before::PartComplete, 0, Digest::Wrong,
       std::string(kName) + " failed its checksum; try again", none, PartAfter::Absent, 0,
       TargetAfter::Absent, Events::None},
      {"too large a partial file is deleted", {}, Before::PartOversize, 0, Digest::Right, "", fresh,
       PartAfter::Absent, 0, TargetAfter::Content, Events::Complete},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start_over(c.route);

    // As long as the served file but with other bytes, so that content kept by mistake can't pass
    // for downloaded content.
    const std::string garbage = random_bytes(kSize, 99);
    std::string part_before;
    if (c.before != Before::Nothing) fs::create_directories(dir_);
    switch (c.before) {
      case Before::Nothing: break;
      case Before::PartPrefix: part_before = content_.substr(0, c.before_bytes); break;
      // The server answers this row with the whole file. If its body were appended to these bytes,
      // or written after them, the digest would not match.
      case Before::PartGarbage: part_before = garbage.substr(0, c.before_bytes); break;
      // Five bytes longer than the file, so it can't be a beginning of it. The row expects a
      // request without a Range, not a resume.
      case Before::PartOversize: part_before = content_ + "extra"; break;
      case Before::PartComplete: part_before = content_; break;
      // Exactly the right size but the wrong bytes: the call succeeds without a request and leaves
      // them alone, so a finished target is recognised by its size and not by its digest.
      case Before::TargetSameSize: write_file(target(), garbage); break;
      case Before::TargetOtherSize: write_file(target(), garbage.substr(0, 5000)); break;
    }
    // Still empty in the rows that start with nothing or with a target file, and those must not
    // get a partial file.
    if (!part_before.empty()) write_file(part(), part_before);

    std::string digest = sha256_hex(content_);
    if (c.digest == Digest::Upper) digest = upper(digest);
    // A well-formed digest of other data gets past the format check, so the failure comes from
    // comparing it with the file.
    if (c.digest == Digest::Wrong) digest = sha256_hex("something else");
    auto result = download("some-model", digest);

    if (c.error.empty()) {
      EXPECT_TRUE(result.has_value()) << result.error();
    } else {
      // Leaves the whole table if the call succeeded, since error() may not be read from a result
      // that holds a value.
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), c.error);
    }
    EXPECT_EQ(requests(), c.requests);

    switch (c.part_after) {
      case PartAfter::Absent: EXPECT_FALSE(fs::exists(part())); break;
      // Compares with what was planted, so a server error must neither truncate the partial file
      // nor write the error page into it.
      case PartAfter::Unchanged: EXPECT_EQ(read_file(part()), part_before); break;
      case PartAfter::Prefix: EXPECT_EQ(read_file(part()), content_.substr(0, c.part_bytes)); break;
    }
    switch (c.target_after) {
      // Comparing inside EXPECT_TRUE keeps a failure from printing both 300,007-byte strings.
      case TargetAfter::Content: EXPECT_TRUE(read_file(target()) == content_); break;
      case TargetAfter::Absent: EXPECT_FALSE(fs::exists(target())); break;
      case TargetAfter::Unchanged: EXPECT_TRUE(read_file(target()) == garbage); break;
    }

    auto events = app_.events();
    expect_well_formed(events, "some-model", kName);
    switch (c.events) {
      case Events::None: EXPECT_TRUE(events.empty()); break;
      // Also used by the row with the wrong digest: the event with the full size comes before the
      // checksum decides.
      case Events::Complete:
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().payload["received"], kSize);
        break;
      case Events::Incomplete:
        // A quick transfer may send no event at all, so an empty list passes; what counts is that
        // none claims the full size.
        for (const auto& e : events) EXPECT_LT(e.payload["received"].get<std::uint64_t>(), kSize);
        break;
    }
  }
}

TEST_F(DownloadTest, RefusesBadNamesAndAddressesOutsideTheHubWithoutARequest) {
  const std::string digest = sha256_hex(content_);
  struct Case {
    std::string url, filename, error;
  };
  const std::string hub_host_only = "model files download from 127.0.0.1 only";
  // The URLs test the whole origin and not just how the text begins. A "0" after the base makes
  // another port, and "@elsewhere.example" turns the base into user information in front of a
  // different host. localhost is refused although it is the same machine, and so is the bare base
  // without a path. In file names a double dot is refused anywhere, even within "model..gguf".
  const std::vector<Case> cases = {
      {url(), "", "bad file name "},
      {url(), "sub/model.gguf", "bad file name sub/model.gguf"},
      {url(), "..", "bad file name .."},
      {url(), "model..gguf", "bad file name model..gguf"},
      {"http://127.0.0.1:" + std::to_string(server_->port()) + kPath, kName, hub_host_only},
      {server_->base() + "0" + kPath, kName, hub_host_only},
      {server_->base() + "@elsewhere.example" + kPath, kName, hub_host_only},
      {"https://localhost:" + std::to_string(server_->port()) + kPath, kName, hub_host_only},
      {server_->base(), kName, hub_host_only},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url + " " + c.filename);
    auto result = model_download_file(app_, "m", c.url, dir_.string(), c.filename, kSize, digest);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.error);
    // The refusal has to come before the folder is created, not just before the request.
    EXPECT_FALSE(fs::exists(dir_));
  }
  EXPECT_THAT(requests(), ::testing::IsEmpty());
  EXPECT_THAT(app_.events(), ::testing::IsEmpty());
}

TEST_F(DownloadTest, DefaultHubIsTheOnlyAllowedHostWhenNoneIsConfigured) {
  // Copied before unsetenv, which may invalidate the pointer that getenv returned. The value is
  // put back before the checks, so that a failed ASSERT can't leave later tests without their hub.
  std::string configured = std::getenv("MORVO_MODEL_HUB_URL");
  ::unsetenv("MORVO_MODEL_HUB_URL");
  // The address is still the local server's, which is now outside the allowed hub. The refusal
  // comes before any connection, so the test needs no network.
  auto result = model_download_file(app_, "m", url(), dir_.string(), kName, kSize, sha256_hex(content_));
  ::setenv("MORVO_MODEL_HUB_URL", configured.c_str(), 1);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "model files download from huggingface.co only");
  EXPECT_THAT(requests(), ::testing::IsEmpty());
}

TEST_F(DownloadTest, MalformedCatalogueDigestIsRefusedBeforeAnyRequest) {
  // One digest has the wrong length, the other has 64 characters that are no hex digits. An empty
  // one is a different case: it makes the download ask the hub for its digest.
  for (const std::string& digest : std::vector<std::string>{"not-a-digest", std::string(64, 'g')}) {
    SCOPED_TRACE(digest);
    auto result = model_download_file(app_, "m", url(), dir_.string(), kName, kSize, digest);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), std::string("no published checksum for ") + kName + "; nothing was downloaded");
  }
  EXPECT_THAT(requests(), ::testing::IsEmpty());
  // A file already in place needs no digest, not even the hub's.
  fs::create_directories(dir_);
  // The target already has the full size, and that check comes before the digest is looked at.
  write_file(target(), content_);
  EXPECT_TRUE(model_download_file(app_, "m", url(), dir_.string(), kName, kSize, "").has_value());
}

// Failures before any answer: an untrusted certificate (the server's own, without the test CA setting)
// and a port nobody listens on. Neither leaves a partial file.
TEST_F(DownloadTest, RequestFailuresCarryTheClientsText) {
  // The setting is removed for one download only and restored before the first ASSERT, as the
  // later tests share this process and its environment.
  const std::string ca = server_->ca_file();
  ::unsetenv("MORVO_TEST_CA_FILE");
  auto untrusted = download();
  ::setenv("MORVO_TEST_CA_FILE", ca.c_str(), 1);
  ASSERT_FALSE(untrusted.has_value());
  // Only our own prefix and one telling word are checked, because the rest of the sentence is the
  // client's.
  EXPECT_THAT(untrusted.error(), ::testing::StartsWith("download failed: "));
  EXPECT_THAT(untrusted.error(), ::testing::HasSubstr("certificate"));

  // Port 1 unless the server itself has it, then port 2.
  int closed_port = server_->port() == 1 ? 2 : 1;
  // The hub setting has to move to the closed port too, otherwise the address would be refused as
  // outside the hub before a connection was tried.
  const std::string closed = "https://127.0.0.1:" + std::to_string(closed_port);
  ::setenv("MORVO_MODEL_HUB_URL", closed.c_str(), 1);
  auto refused = model_download_file(app_, "m", closed + kPath, dir_.string(), kName, kSize, sha256_hex(content_));
  ::setenv("MORVO_MODEL_HUB_URL", server_->base().c_str(), 1);
  ASSERT_FALSE(refused.has_value());
  EXPECT_THAT(refused.error(), ::testing::StartsWith("download failed: "));
  // Leaves out the first letter so that "Connect" and "connect" both match.
  EXPECT_THAT(refused.error(), ::testing::HasSubstr("onnect"));

  EXPECT_FALSE(fs::exists(part()));
  EXPECT_FALSE(fs::exists(target()));
}

TEST_F(DownloadTest, FollowsRedirects) {
  const std::string moved = "/org/repo/resolve/main/moved.gguf";
  server_->route(moved, {{"redirect", kPath}});
  auto result = model_download_file(app_, "m", url(moved), dir_.string(), kName, kSize, sha256_hex(content_));
  ASSERT_TRUE(result.has_value()) << result.error();
  // Both hops are recorded without a Range, and the file is stored under the name given to the
  // call, not under the one in the moved address.
  EXPECT_EQ(requests(), (Requests{{moved, std::nullopt}, {kPath, std::nullopt}}));
  EXPECT_TRUE(read_file(target()) == content_);
}

TEST_F(DownloadTest, DirectoryThatCannotBeCreatedIsReported) {
  // A plain file takes the place of the parent folder, so creating dir_ below it fails with "Not a
  // directory" on any account, which removed permissions would not ensure for root.
  write_file(root_ / "models", "a file where the folder should be");
  auto result = download();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "could not create " + dir_.string() + ": Not a directory");
  EXPECT_THAT(requests(), ::testing::IsEmpty());
}

TEST_F(DownloadTest, ShortBodyIsResumedByTheNextAttempt) {
  server_->route(kPath, {{"file", source_.string()}, {"short", 10}, {"shortMode", "close"}});
  // Leaves 299,997 bytes in the partial file.
  ASSERT_FALSE(download().has_value());
  server_->route(kPath, {{"file", source_.string()}});
  auto result = download();
  ASSERT_TRUE(result.has_value()) << result.error();
  // The second request starts at byte 299,997 and so fetches the missing 10 bytes; the digest
  // still covers the whole file.
  EXPECT_EQ(requests(), (Requests{{kPath, std::nullopt}, {kPath, "bytes=" + std::to_string(kSize - 10) + "-"}}));
  EXPECT_TRUE(read_file(target()) == content_);
}

// A slow body: the first event comes no sooner than 250 ms after the call began, the ones after it at
// least 250 ms apart, and one last event carries the full size.
TEST_F(DownloadTest, ProgressEventsAreThrottled) {
  // 19 chunks with 40 ms between them take about three quarters of a second, enough for events
  // near 250 and 500 ms and the closing one.
  server_->route(kPath, {{"file", source_.string()}, {"chunk", 16384}, {"delayMs", 40}});
  auto started = Clock::now();
  auto result = download();
  auto elapsed = Clock::now() - started;
  ASSERT_TRUE(result.has_value()) << result.error();

  auto events = app_.events();
  expect_well_formed(events, "some-model", kName);
  ASSERT_GE(events.size(), 2u) << "a body lasting about a second should report before it ends";
  EXPECT_EQ(events.back().payload["received"], kSize);
  EXPECT_GE(events.front().at - started, 250ms);
  // The last event is left out, because it is sent on completion however recent the one before it
  // was.
  for (std::size_t i = 1; i + 1 < events.size(); ++i) EXPECT_GE(events[i].at - events[i - 1].at, 250ms);
  // Whole intervals plus the closing event: 800 ms divided by 250 ms gives 3, so at most 4 events
  // may come.
  EXPECT_LE(events.size(), static_cast<std::size_t>(elapsed / 250ms) + 1);
}

// Polls until the partial file has the given size, and gives up after 20 seconds. Tests use it to
// know that a download is really under way before they cancel it.
bool wait_for_part(const fs::path& part, std::uint64_t at_least) {
  auto deadline = Clock::now() + 20s;
  while (Clock::now() < deadline) {
    std::error_code ec;
    // The error is tested before the size, because a failed file_size returns the largest possible
    // number, which would pass as big enough. The overload with the error code is needed since the
    // file may not exist yet and the other one would throw.
    if (auto size = fs::file_size(part, ec); !ec && size >= at_least) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

TEST_F(DownloadTest, CancelKeepsThePartialFileForALaterResume) {
  // Slow enough (about 9 s for the whole body) that the cancel lands mid-transfer on a loaded machine.
  server_->route(kPath, {{"file", source_.string()}, {"chunk", 1024}, {"delayMs", 30}});
  auto running = std::async(std::launch::async, [&] { return download(); });
  // A byte on disk proves that the call has begun. A cancel sent earlier would be forgotten when
  // the download starts, and the test would then see a success.
  ASSERT_TRUE(wait_for_part(part(), 1));
  model_download_cancel("some-model");
  ASSERT_EQ(running.wait_for(30s), std::future_status::ready);
  auto result = running.get();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "cancelled");

  std::string kept = read_file(part());
  ASSERT_GT(kept.size(), 0u);
  ASSERT_LT(kept.size(), kSize);
  // The kept bytes must be an exact beginning of the file, because the resume only appends to
  // them.
  EXPECT_TRUE(kept == content_.substr(0, kept.size()));
  EXPECT_FALSE(fs::exists(target()));

  // The mark is forgotten when the next download with that id starts, which resumes where it stopped.
  server_->route(kPath, {{"file", source_.string()}});
  // Drops the request of the cancelled attempt, so that the list below holds the resume alone.
  server_->reset();
  auto resumed = download();
  ASSERT_TRUE(resumed.has_value()) << resumed.error();
  // The Range must start exactly at the kept length: a smaller offset would repeat bytes and a
  // larger one would leave a gap.
  EXPECT_EQ(requests(), (Requests{{kPath, "bytes=" + std::to_string(kept.size()) + "-"}}));
  EXPECT_TRUE(read_file(target()) == content_);
}

TEST_F(DownloadTest, CancelSentBeforeTheDownloadStartsIsForgotten) {
  // No download with this id is running, so the mark has nothing to stop. It is cleared when the
  // call below starts; otherwise a late click on cancel would end the next attempt.
  model_download_cancel("some-model");
  auto result = download();
  EXPECT_TRUE(result.has_value()) << result.error();
}

// A body that stops arriving: the cancel still ends the call, instead of waiting for data that never
// comes. Own server, so that a hanging transfer can be released by stopping it.
TEST_F(DownloadTest, CancelEndsAStalledBody) {
  // Held in an optional so that it can be stopped early with reset(), without touching the server
  // the other tests share.
  std::optional<testing::DownloadServer> stalling(std::in_place, kServerScript);
  const std::string base = stalling->base();
  ::setenv("MORVO_MODEL_HUB_URL", base.c_str(), 1);
  ::setenv("MORVO_TEST_CA_FILE", stalling->ca_file().c_str(), 1);
  stalling->route(kPath, {{"file", source_.string()}, {"stallAfter", 50'000}});
  const std::string digest = sha256_hex(content_);
  auto running = std::async(std::launch::async, [&] {
    return model_download_file(app_, "stalled", base + kPath, dir_.string(), kName, kSize, digest);
  });
  // Only remembered here and asserted at the end: returning now would leave the settings pointing
  // at this server and the transfer hanging.
  bool reached = wait_for_part(part(), 50'000);
  model_download_cancel("stalled");
  // The body has stopped for good, so the call can become ready in this time only if the cancel is
  // noticed while no data arrives.
  auto status = running.wait_for(20s);
  if (status != std::future_status::ready) stalling.reset();  // releases the hanging transfer
  ::setenv("MORVO_MODEL_HUB_URL", server_->base().c_str(), 1);
  ::setenv("MORVO_TEST_CA_FILE", server_->ca_file().c_str(), 1);
  // get() comes before the asserts so that the thread, which uses locals of this test by
  // reference, has finished when one of them leaves the function.
  auto result = running.get();
  ASSERT_TRUE(reached);
  ASSERT_EQ(status, std::future_status::ready) << "the cancel did not end the stalled transfer";
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "cancelled");
  // Everything that arrived before the stall must be on disk, so a resume could go on from byte
  // 50,000.
  EXPECT_TRUE(read_file(part()) == content_.substr(0, 50'000));
}

// Two models at once, each with its own file and events; cancelling one leaves the other running.
TEST_F(DownloadTest, TwoIdsRunAtOnceAndCancelOnlyTheirOwn) {
  const std::string other_content = random_bytes(kSize, 11);
  write_file(root_ / "other.bin", other_content);
  const std::string other_path = "/org/other/resolve/main/other.gguf";
  // The first body takes about 6 s, so the cancel lands mid-transfer on a loaded machine.
  server_->route(kPath, {{"file", source_.string()}, {"chunk", 1024}, {"delayMs", 20}});
  // 37 chunks at 20 ms make about 0.75 s, against 293 chunks for the first body, so the second
  // download can finish while the first would still be running.
  server_->route(other_path, {{"file", (root_ / "other.bin").string()}, {"chunk", 8192}, {"delayMs", 20}});
  const fs::path other_dir = root_ / "models" / "other-model";

  auto first = std::async(std::launch::async, [&] { return download("first-model"); });
  auto second = std::async(std::launch::async, [&] {
    return model_download_file(app_, "second-model", url(other_path), other_dir.string(), "other.gguf", kSize,
                               sha256_hex(other_content));
  });
  ASSERT_TRUE(wait_for_part(part(), 1));
  // Both transfers must be under way before the cancel, or the test would say nothing about two
  // running ids.
  ASSERT_TRUE(wait_for_part(other_dir / "other.gguf.part", 1));
  model_download_cancel("first-model");

  ASSERT_EQ(first.wait_for(30s), std::future_status::ready);
  ASSERT_EQ(second.wait_for(60s), std::future_status::ready);
  auto first_result = first.get();
  auto second_result = second.get();
  ASSERT_FALSE(first_result.has_value());
  EXPECT_EQ(first_result.error(), "cancelled");
  ASSERT_TRUE(second_result.has_value()) << second_result.error();
  EXPECT_TRUE(read_file(other_dir / "other.gguf") == other_content);
  // The cancelled download keeps its partial file even while the other one finishes.
  EXPECT_TRUE(fs::exists(part()));

  auto second_events = app_.events("second-model");
  expect_well_formed(second_events, "second-model", "other.gguf");
  ASSERT_FALSE(second_events.empty());
  EXPECT_EQ(second_events.back().payload["received"], kSize);
  // The first model may have been cancelled before its first event was due, so an empty list is
  // accepted here.
  expect_well_formed(app_.events("first-model"), "first-model", kName);
}

// Writes to files past this size fail (EFBIG) while it lives, so a download that wrote one byte more than
// expected ends with the system's "File too large" instead of its own sentence.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &before_);
    // Starts from the current values to keep the hard limit as it is. Lowering that too would stop
    // an unprivileged process from raising the soft limit again in the destructor. The signal has
    // to be ignored because its default action ends the process; with it ignored, the write fails
    // with EFBIG.
    rlimit limit = before_;
    limit.rlim_cur = bytes;
    ::signal(SIGXFSZ, SIG_IGN);
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &before_); }

 private:
  rlimit before_{};
};

// A server that sends more than the expected size: the transfer stops before writing past it, the
// partial file (resumed bytes included) is deleted and the sentence says what happened. The endless body
// would otherwise run until the disk is full.
TEST_F(DownloadTest, ABodyLongerThanExpectedStopsAtTheExpectedSizeAndLeavesNothing) {
  struct Case {
    std::string what;
    json route;
    // Bytes of the right content already in the partial file. They count towards the expected
    // size, so after 100,000 of them only 200,007 more may be taken.
    std::size_t resumed;
  };
  const std::vector<Case> cases = {
      {"40000 bytes too many, announced", {{"extra", 40'000}}, 0},
      {"one byte too many", {{"extra", 1}}, 0},
      {"a body without end", {{"endless", true}}, 0},
      {"a body without end after a resume", {{"endless", true}}, 100'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    start_over(c.route);
    if (c.resumed > 0) {
      fs::create_directories(dir_);
      write_file(part(), content_.substr(0, c.resumed));
    }
    // Declared outside the block so that it outlives the limit, which must be lifted before the
    // checks.
    Result<Unit> result;
    {
      // The expected file just fits. Writing a single byte more would fail and bring up a
      // different error than the one checked below. start_over has written the served file before
      // this point.
      FileSizeLimit limit(kSize);
      result = download();
    }
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "download failed: the server sent more than the expected " + std::to_string(kSize) + " bytes");
    // Nothing is kept for a resume, unlike after a body that was too short.
    EXPECT_FALSE(fs::exists(part()));
    EXPECT_FALSE(fs::exists(target()));
    // Progress must not go past the expected size either, although more bytes than that may have
    // arrived.
    for (const auto& e : app_.events()) EXPECT_LE(e.payload["received"].get<std::uint64_t>(), kSize);
  }
}

// The page only ever downloads into its models folder; any other folder is refused before anything is
// fetched or created, and the file already there stays as it was.
TEST_F(DownloadTest, FoldersOutsideTheModelsFolderAreRefusedWithNothingWritten) {
  const fs::path elsewhere = root_ / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directories(root_ / "models");
  // Has the name of the download's target, so writing into this folder would overwrite it and the
  // comparison at the end would notice.
  write_file(elsewhere / kName, "the victim");
  // A link inside the models folder that leads out of it, which a check of the path's text alone
  // would accept.
  fs::create_directory_symlink(elsewhere, root_ / "models" / "link-out");
  const std::string models = (root_ / "models").string();
  // Covers a folder plainly outside, paths that start with the models folder but climb out through
  // "..", the link itself, a missing folder behind the link, and a folder that doesn't exist yet.
  // some-model is missing too, so the check can't rely on every part of a path being there.
  for (const std::string& dir : {elsewhere.string(), models + "/../elsewhere", models + "/some-model/../../elsewhere",
                                 models + "/link-out", models + "/link-out/deeper", (root_ / "fresh").string()}) {
    SCOPED_TRACE(dir);
    auto result = model_download_file(app_, "m", url(), dir, kName, kSize, sha256_hex(content_));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "model files are saved only inside the models folder " + models + ", not in " + dir);
  }
  EXPECT_EQ(read_file(elsewhere / kName), "the victim");
  EXPECT_FALSE(fs::exists(elsewhere / (std::string(kName) + ".part")));
  EXPECT_FALSE(fs::exists(elsewhere / "deeper"));
  EXPECT_FALSE(fs::exists(root_ / "fresh"));
  EXPECT_THAT(requests(), ::testing::IsEmpty());
  EXPECT_THAT(app_.events(), ::testing::IsEmpty());
}

// A NUL ends the name on its way to the system: "victim.gguf\0" and its partial file would both be
// victim.gguf, which the download would overwrite.
TEST_F(DownloadTest, ANulInTheFileNameIsRefusedAndTheFileOfTheShorterNameKept) {
  fs::create_directories(dir_);
  write_file(dir_ / "victim.gguf", "the victim");
  // The length of 12 takes in the 11 visible characters and the NUL; without it the string would
  // end before the NUL.
  const std::string sneaky = std::string("victim.gguf\0", 12);
  auto result = model_download_file(app_, "m", url(), dir_.string(), sneaky, kSize, sha256_hex(content_));
  ASSERT_FALSE(result.has_value());
  // The name is repeated whole in the error, NUL included, since std::string compares by length.
  EXPECT_EQ(result.error(), "bad file name " + sneaky);
  EXPECT_EQ(read_file(dir_ / "victim.gguf"), "the victim");
  EXPECT_THAT(requests(), ::testing::IsEmpty());
}

// Models kept on another disk: the models folder is a link, and downloads into it land there.
TEST_F(DownloadTest, AModelsFolderThatIsALinkStillTakesDownloads) {
  fs::create_directories(root_ / "disk/models");
  fs::create_directories(root_ / "linked");
  // Here the models folder itself is the link, so where it leads counts as inside. That differs
  // from a link found below the models folder, which is refused when it points elsewhere.
  fs::create_directory_symlink(root_ / "disk/models", root_ / "linked/models");
  models_root_->use(root_ / "linked");
  auto result = model_download_file(app_, "m", url(), (root_ / "linked/models/some-model").string(), kName, kSize,
                                    sha256_hex(content_));
  ASSERT_TRUE(result.has_value()) << result.error();
  // Read through the real path, which shows that the file landed behind the link and that the link
  // was not replaced by a folder.
  EXPECT_TRUE(read_file(root_ / "disk/models/some-model" / kName) == content_);
}


namespace {

struct HubCase {
  std::string name;
  std::string catalogue;       // the catalogue's digest ("" when unfilled)
  json hub;                    // the hub's route at kPath (the file and its path are added)
  bool store;                  // the hub redirects to the file store, which serves the file
  std::size_t part_bytes;      // bytes of the file already in "<name>.part" before the call
  std::string error;           // "" when the file must be placed
  std::vector<std::string> seen;  // "origin METHOD range" of every request, in order
};

// The digest is passed on as given, so each row decides on quotes and case itself. The size
// becomes text because header values are strings.
json linked(const std::string& etag, std::uint64_t size) {
  return {{"X-Linked-ETag", etag}, {"X-Linked-Size", std::to_string(size)}};
}

}  // namespace

// The digest from the hub's own headers when the catalogue has none: where it may come from, which
// values count, what is refused before anything is written, and that the catalogue's digest counts first.
TEST_F(DownloadTest, HubDigestTable) {
  const std::string right = sha256_hex(content_);
  const std::string wrong = sha256_hex("something else");
  const std::string size = std::to_string(kSize);
  const std::string no_digest = std::string("no published checksum for ") + kName + "; nothing was downloaded";
  const std::string checksum = std::string(kName) + " failed its checksum; try again";
  // 300,007 / 2 rounds down to 150,003, which gives "bytes=150003-", the same count as the bytes
  // planted for that row.
  const std::string half = "bytes=" + std::to_string(kSize / 2) + "-";
  // With no catalogue digest, a missing or 40-digit value counts as none, and a listed size of
  // 300,008 is refused against the expected 300,007. In these rows the store is never asked. A
  // complete partial file needs only the digest, so a HEAD is enough. A catalogue digest makes
  // both hub headers irrelevant: one row succeeds although the hub's digest is wrong and its size
  // is 5 too large.
  const std::vector<HubCase> cases = {
      {"quoted digest on the hub's redirect", "", {{"headers", linked("\"" + right + "\"", kSize)}}, true, 0, "",
       {"hub GET -", "store GET -"}},
      {"upper-case digest on the hub's own 200", "", {{"headers", linked(upper(right), kSize)}}, false, 0, "",
       {"hub GET -"}},
      {"wrong digest", "", {{"headers", linked(wrong, kSize)}}, true, 0, checksum, {"hub GET -", "store GET -"}},
      {"no digest at all", "", json::object(), true, 0, no_digest, {"hub GET -"}},
      {"a 40-digit object id", "", {{"headers", linked(std::string(40, 'a'), kSize)}}, true, 0, no_digest,
       {"hub GET -"}},
      {"size differs", "", {{"headers", linked(right, kSize + 1)}}, true, 0,
       "the hub lists " + std::string(kName) + " at " + std::to_string(kSize + 1) + " bytes, but " + size +
           " bytes were expected; nothing was downloaded",
       {"hub GET -"}},
      {"resume sends the range through the redirect", "", {{"headers", linked(right, kSize)}}, true, kSize / 2, "",
       {"hub GET " + half, "store GET " + half}},
      {"a complete partial file costs one HEAD", "", {{"headers", linked(right, kSize)}}, true, kSize, "",
       {"hub HEAD -"}},
      {"a complete partial file without a hub digest", "", json::object(), true, kSize, no_digest, {"hub HEAD -"}},
      {"the catalogue digest wins over a wrong hub digest", right, {{"headers", linked(wrong, kSize + 5)}}, true, 0,
       "", {"hub GET -", "store GET -"}},
      {"the catalogue digest wins over a right hub digest", wrong, {{"headers", linked(right, kSize)}}, true, 0,
       checksum, {"hub GET -", "store GET -"}},
  };
  const std::string stored = "/store/blob";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json hub = c.hub;
    if (c.store) {
      // Sends the client on to a second origin, so that a digest from the hub and one from the
      // store can be told apart.
      hub["redirect"] = stored;
      hub["redirectOrigin"] = "store";
    }
    start_over(hub);
    server_->route(stored, {{"origin", "store"}, {"file", source_.string()}});
    if (c.part_bytes > 0) {
      fs::create_directories(dir_);
      write_file(part(), content_.substr(0, c.part_bytes));
    }
    // Called directly because download() would replace an empty catalogue digest with the right
    // one.
    auto result = model_download_file(app_, "m", url(), dir_.string(), kName, kSize, c.catalogue);
    if (c.error.empty()) {
      ASSERT_TRUE(result.has_value()) << result.error();
      EXPECT_TRUE(read_file(target()) == content_);
      EXPECT_FALSE(fs::exists(part()));
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), c.error);
      EXPECT_FALSE(fs::exists(target()));
      // Refused before the transfer: nothing new on disk. A failed checksum deletes what came.
      if (c.error != checksum) EXPECT_EQ(fs::exists(part()), c.part_bytes > 0);
      else EXPECT_FALSE(fs::exists(part()));
    }
    std::vector<std::string> seen;
    for (const auto& r : server_->requests())
      seen.push_back(r["origin"].get<std::string>() + " " + r["method"].get<std::string>() + " " +
                     (r["range"].is_null() ? "-" : r["range"].get<std::string>()));
    // Order and method count as well as number: a refused download must show the hub's request and
    // no "store" entry after it.
    EXPECT_EQ(seen, c.seen);
  }
}

// The file store may send the header too, but it cannot vouch for itself: it is never even asked.
TEST_F(DownloadTest, HubDigestSentOnlyByTheFileStoreIsRefused) {
  const std::string stored = "/store/blob";
  start_over({{"redirect", stored}, {"redirectOrigin", "store"}});
  // Digest and size are both right, so the refusal can only come from where they were offered.
  server_->route(stored, {{"origin", "store"}, {"file", source_.string()}, {"headers", linked(sha256_hex(content_), kSize)}});
  auto result = model_download_file(app_, "m", url(), dir_.string(), kName, kSize, "");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), std::string("no published checksum for ") + kName + "; nothing was downloaded");
  auto seen = server_->requests();
  ASSERT_EQ(seen.size(), 1u);
  // The hub's redirect without a digest already settles it, before the client follows it to the
  // other origin.
  EXPECT_EQ(seen[0]["origin"], "hub");
  EXPECT_FALSE(fs::exists(part()));
}

// A hop within the hub (a renamed repository) may come before the answer that carries the digest.
TEST_F(DownloadTest, HubDigestMayFollowARedirectWithinTheHub) {
  const std::string moved = "/org/repo/resolve/main/moved.gguf";
  start_over({{"headers", linked(sha256_hex(content_), kSize)}});
  // This first answer carries no digest, but its target is on the same origin, so it has to be
  // followed and not taken as the hub having none.
  server_->route(moved, {{"redirect", kPath}});
  auto result = model_download_file(app_, "m", url(moved), dir_.string(), kName, kSize, "");
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_TRUE(read_file(target()) == content_);
}

}  // namespace
}  // namespace morvo
