// Model file downloads, the transfer itself: fresh and resumed bodies, redirects, progress, failures of the
// request, the disk and the size.
#include "fixtures/download_fixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

namespace morvo::download_tests {
namespace {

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
    std::size_t before_bytes;
    Digest digest;
    std::string error;
    Requests requests;
    PartAfter part_after;
    std::size_t part_bytes;
    TargetAfter target_after;
    Events events;
  };
  const std::string size = std::to_string(kSize);
  const std::string short_by_10 = "download ended early (" + std::to_string(kSize - 10) + " of " + size +
                                  " bytes); try again to resume";
  const Requests fresh = {{kPath, std::nullopt}};
  const Requests none = {};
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
      {"416 without the server's size deletes the partial file and starts over once",
       {{"status", 416}, {"emptyBody", true}}, Before::PartPrefix, 1000, Digest::Right,
       "download failed: HTTP 416 Range Not Satisfiable", {{kPath, "bytes=1000-"}, {kPath, std::nullopt}},
       PartAfter::Absent, 0, TargetAfter::Absent, Events::None},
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

    const std::string garbage = random_bytes(kSize, 99);
    std::string part_before;
    if (c.before != Before::Nothing) fs::create_directories(dir_);
    switch (c.before) {
      case Before::Nothing: break;
      case Before::PartPrefix: part_before = content_.substr(0, c.before_bytes); break;
      case Before::PartGarbage: part_before = garbage.substr(0, c.before_bytes); break;
      case Before::PartOversize: part_before = content_ + "extra"; break;
      case Before::PartComplete: part_before = content_; break;
      case Before::TargetSameSize: write_file(target(), garbage); break;
      case Before::TargetOtherSize: write_file(target(), garbage.substr(0, 5000)); break;
    }
    if (!part_before.empty()) write_file(part(), part_before);

    std::string digest = sha256_hex(content_);
    if (c.digest == Digest::Upper) digest = upper(digest);
    if (c.digest == Digest::Wrong) digest = sha256_hex("something else");
    auto result = download("some-model", digest);

    if (c.error.empty()) {
      EXPECT_TRUE(result.has_value()) << result.error();
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), c.error);
    }
    EXPECT_EQ(requests(), c.requests);

    switch (c.part_after) {
      case PartAfter::Absent: EXPECT_FALSE(fs::exists(part())); break;
      case PartAfter::Unchanged: EXPECT_EQ(read_file(part()), part_before); break;
      case PartAfter::Prefix: EXPECT_EQ(read_file(part()), content_.substr(0, c.part_bytes)); break;
    }
    switch (c.target_after) {
      case TargetAfter::Content: EXPECT_TRUE(read_file(target()) == content_); break;
      case TargetAfter::Absent: EXPECT_FALSE(fs::exists(target())); break;
      case TargetAfter::Unchanged: EXPECT_TRUE(read_file(target()) == garbage); break;
    }

    auto events = app_.events();
    expect_well_formed(events, "some-model", kName);
    switch (c.events) {
      case Events::None: EXPECT_TRUE(events.empty()); break;
      case Events::Complete:
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().payload["received"], kSize);
        break;
      case Events::Incomplete:
        for (const auto& e : events) EXPECT_LT(e.payload["received"].get<std::uint64_t>(), kSize);
        break;
    }
  }
}

// Failures before any answer: an untrusted certificate (the server's own, without the test CA setting)
// and a port nobody listens on. Neither leaves a partial file.
TEST_F(DownloadTest, RequestFailuresCarryTheClientsText) {
  const std::string ca = server_->ca_file();
  ::unsetenv("MORVO_TEST_CA_FILE");
  auto untrusted = download();
  ::setenv("MORVO_TEST_CA_FILE", ca.c_str(), 1);
  ASSERT_FALSE(untrusted.has_value());
  EXPECT_THAT(untrusted.error(), ::testing::StartsWith("download failed: "));
  EXPECT_THAT(untrusted.error(), ::testing::HasSubstr("certificate"));

  int closed_port = server_->port() == 1 ? 2 : 1;
  const std::string closed = "https://127.0.0.1:" + std::to_string(closed_port);
  ::setenv("MORVO_MODEL_HUB_URL", closed.c_str(), 1);
  auto refused = model_download_file(app_, "m", closed + kPath, dir_.string(), kName, kSize, sha256_hex(content_));
  ::setenv("MORVO_MODEL_HUB_URL", server_->base().c_str(), 1);
  ASSERT_FALSE(refused.has_value());
  EXPECT_THAT(refused.error(), ::testing::StartsWith("download failed: "));
  EXPECT_THAT(refused.error(), ::testing::HasSubstr("onnect"));

  EXPECT_FALSE(fs::exists(part()));
  EXPECT_FALSE(fs::exists(target()));
}

TEST_F(DownloadTest, FollowsRedirects) {
  const std::string moved = "/org/repo/resolve/main/moved.gguf";
  server_->route(moved, {{"redirect", kPath}});
  auto result = model_download_file(app_, "m", url(moved), dir_.string(), kName, kSize, sha256_hex(content_));
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(requests(), (Requests{{moved, std::nullopt}, {kPath, std::nullopt}}));
  EXPECT_TRUE(read_file(target()) == content_);
}

TEST_F(DownloadTest, DirectoryThatCannotBeCreatedIsReported) {
  write_file(root_ / "models", "a file where the folder should be");
  auto result = download();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "could not create " + dir_.string() + ": Not a directory");
  EXPECT_THAT(requests(), ::testing::IsEmpty());
}

TEST_F(DownloadTest, ShortBodyIsResumedByTheNextAttempt) {
  server_->route(kPath, {{"file", source_.string()}, {"short", 10}, {"shortMode", "close"}});
  ASSERT_FALSE(download().has_value());
  server_->route(kPath, {{"file", source_.string()}});
  auto result = download();
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(requests(), (Requests{{kPath, std::nullopt}, {kPath, "bytes=" + std::to_string(kSize - 10) + "-"}}));
  EXPECT_TRUE(read_file(target()) == content_);
}

// The server's file became shorter than the partial file (60,000 bytes kept, 50,000 served): the resume
// meets 416, the partial file goes and the download starts over, which ends short; the next resume meets
// 416 again at exactly the server's size and says so instead of fetching the same bytes once more. Once
// the server has the whole file again, a download succeeds from zero.
TEST_F(DownloadTest, AResumeRefusedWith416StartsOverOnceThenNamesTheServersSize) {
  const fs::path shorter = root_ / "shorter.bin";
  write_file(shorter, content_.substr(0, 50'000));
  server_->route(kPath, {{"file", shorter.string()}});
  fs::create_directories(dir_);
  write_file(part(), content_.substr(0, 60'000));

  auto first = download();
  ASSERT_FALSE(first.has_value());
  EXPECT_EQ(first.error(), "download ended early (50000 of " + std::to_string(kSize) + " bytes); try again to resume");
  EXPECT_EQ(requests(), (Requests{{kPath, "bytes=60000-"}, {kPath, std::nullopt}}));
  EXPECT_EQ(read_file(part()), content_.substr(0, 50'000));

  auto second = download();
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(), std::string("download failed: the server's copy of ") + kName +
                                " is 50000 bytes, not the expected " + std::to_string(kSize) +
                                "; the partial download was deleted");
  EXPECT_EQ(requests(), (Requests{{kPath, "bytes=60000-"}, {kPath, std::nullopt}, {kPath, "bytes=50000-"}}));
  EXPECT_FALSE(fs::exists(part()));

  server_->route(kPath, {{"file", source_.string()}});
  auto third = download();
  ASSERT_TRUE(third.has_value()) << third.error();
  EXPECT_TRUE(read_file(target()) == content_);
}

// A slow body: the first event comes no sooner than 250 ms after the call began, the ones after it at
// least 250 ms apart, and one last event carries the full size.
TEST_F(DownloadTest, ProgressEventsAreThrottled) {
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
  for (std::size_t i = 1; i + 1 < events.size(); ++i) EXPECT_GE(events[i].at - events[i - 1].at, 250ms);
  EXPECT_LE(events.size(), static_cast<std::size_t>(elapsed / 250ms) + 1);
}

// Writes to files past this size fail (EFBIG) while it lives, so a download that wrote one byte more than
// expected ends with the system's "File too large" instead of its own sentence.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &before_);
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
    Result<Unit> result;
    {
      FileSizeLimit limit(kSize);
      result = download();
    }
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "download failed: the server sent more than the expected " + std::to_string(kSize) + " bytes");
    EXPECT_FALSE(fs::exists(part()));
    EXPECT_FALSE(fs::exists(target()));
    for (const auto& e : app_.events()) EXPECT_LE(e.payload["received"].get<std::uint64_t>(), kSize);
  }
}

// Models kept on another disk: the models folder is a link, and downloads into it land there.
TEST_F(DownloadTest, AModelsFolderThatIsALinkStillTakesDownloads) {
  fs::create_directories(root_ / "disk/models");
  fs::create_directories(root_ / "linked");
  fs::create_directory_symlink(root_ / "disk/models", root_ / "linked/models");
  models_root_->use(root_ / "linked");
  auto result = model_download_file(app_, "m", url(), (root_ / "linked/models/some-model").string(), kName, kSize,
                                    sha256_hex(content_));
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_TRUE(read_file(root_ / "disk/models/some-model" / kName) == content_);
}

}  // namespace
}  // namespace morvo::download_tests
