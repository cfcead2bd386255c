// Model file downloads whose digest comes from the hub's own headers when the catalogue has none.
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
  const std::string half = "bytes=" + std::to_string(kSize / 2) + "-";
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
      hub["redirect"] = stored;
      hub["redirectOrigin"] = "store";
    }
    start_over(hub);
    server_->route(stored, {{"origin", "store"}, {"file", source_.string()}});
    if (c.part_bytes > 0) {
      fs::create_directories(dir_);
      write_file(part(), content_.substr(0, c.part_bytes));
    }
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
    EXPECT_EQ(seen, c.seen);
  }
}

// The file store may send the header too, but it cannot vouch for itself: it is never even asked.
TEST_F(DownloadTest, HubDigestSentOnlyByTheFileStoreIsRefused) {
  const std::string stored = "/store/blob";
  start_over({{"redirect", stored}, {"redirectOrigin", "store"}});
  server_->route(stored, {{"origin", "store"}, {"file", source_.string()}, {"headers", linked(sha256_hex(content_), kSize)}});
  auto result = model_download_file(app_, "m", url(), dir_.string(), kName, kSize, "");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), std::string("no published checksum for ") + kName + "; nothing was downloaded");
  auto seen = server_->requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["origin"], "hub");
  EXPECT_FALSE(fs::exists(part()));
}

// A hop within the hub (a renamed repository) may come before the answer that carries the digest.
TEST_F(DownloadTest, HubDigestMayFollowARedirectWithinTheHub) {
  const std::string moved = "/org/repo/resolve/main/moved.gguf";
  start_over({{"headers", linked(sha256_hex(content_), kSize)}});
  server_->route(moved, {{"redirect", kPath}});
  auto result = model_download_file(app_, "m", url(moved), dir_.string(), kName, kSize, "");
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_TRUE(read_file(target()) == content_);
}

}  // namespace
}  // namespace morvo::download_tests
