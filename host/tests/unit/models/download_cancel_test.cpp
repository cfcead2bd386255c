// Model file downloads cancelled: before they start, in the middle, while stalled, and one of two at once.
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

bool wait_for_part(const fs::path& part, std::uint64_t at_least) {
  auto deadline = Clock::now() + 20s;
  while (Clock::now() < deadline) {
    std::error_code ec;
    if (auto size = fs::file_size(part, ec); !ec && size >= at_least) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

TEST_F(DownloadTest, CancelKeepsThePartialFileForALaterResume) {
  // Slow enough (about 9 s for the whole body) that the cancel lands mid-transfer on a loaded machine.
  server_->route(kPath, {{"file", source_.string()}, {"chunk", 1024}, {"delayMs", 30}});
  auto running = std::async(std::launch::async, [&] { return download(); });
  ASSERT_TRUE(wait_for_part(part(), 1));
  model_download_cancel("some-model");
  ASSERT_EQ(running.wait_for(30s), std::future_status::ready);
  auto result = running.get();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "cancelled");

  std::string kept = read_file(part());
  ASSERT_GT(kept.size(), 0u);
  ASSERT_LT(kept.size(), kSize);
  EXPECT_TRUE(kept == content_.substr(0, kept.size()));
  EXPECT_FALSE(fs::exists(target()));

  // The mark is forgotten when the next download with that id starts, which resumes where it stopped.
  server_->route(kPath, {{"file", source_.string()}});
  server_->reset();
  auto resumed = download();
  ASSERT_TRUE(resumed.has_value()) << resumed.error();
  EXPECT_EQ(requests(), (Requests{{kPath, "bytes=" + std::to_string(kept.size()) + "-"}}));
  EXPECT_TRUE(read_file(target()) == content_);
}

TEST_F(DownloadTest, CancelSentBeforeTheDownloadStartsIsForgotten) {
  model_download_cancel("some-model");
  auto result = download();
  EXPECT_TRUE(result.has_value()) << result.error();
}

// A body that stops arriving: the cancel still ends the call, instead of waiting for data that never
// comes. Own server, so that a hanging transfer can be released by stopping it.
TEST_F(DownloadTest, CancelEndsAStalledBody) {
  std::optional<testing::DownloadServer> stalling(std::in_place, kServerScript);
  const std::string base = stalling->base();
  ::setenv("MORVO_MODEL_HUB_URL", base.c_str(), 1);
  ::setenv("MORVO_TEST_CA_FILE", stalling->ca_file().c_str(), 1);
  stalling->route(kPath, {{"file", source_.string()}, {"stallAfter", 50'000}});
  const std::string digest = sha256_hex(content_);
  auto running = std::async(std::launch::async, [&] {
    return model_download_file(app_, "stalled", base + kPath, dir_.string(), kName, kSize, digest);
  });
  bool reached = wait_for_part(part(), 50'000);
  model_download_cancel("stalled");
  auto status = running.wait_for(20s);
  if (status != std::future_status::ready) stalling.reset();  // releases the hanging transfer
  ::setenv("MORVO_MODEL_HUB_URL", server_->base().c_str(), 1);
  ::setenv("MORVO_TEST_CA_FILE", server_->ca_file().c_str(), 1);
  auto result = running.get();
  ASSERT_TRUE(reached);
  ASSERT_EQ(status, std::future_status::ready) << "the cancel did not end the stalled transfer";
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "cancelled");
  EXPECT_TRUE(read_file(part()) == content_.substr(0, 50'000));
}

// Two models at once, each with its own file and events; cancelling one leaves the other running.
TEST_F(DownloadTest, TwoIdsRunAtOnceAndCancelOnlyTheirOwn) {
  const std::string other_content = random_bytes(kSize, 11);
  write_file(root_ / "other.bin", other_content);
  const std::string other_path = "/org/other/resolve/main/other.gguf";
  // The first body takes about 6 s, so the cancel lands mid-transfer on a loaded machine.
  server_->route(kPath, {{"file", source_.string()}, {"chunk", 1024}, {"delayMs", 20}});
  server_->route(other_path, {{"file", (root_ / "other.bin").string()}, {"chunk", 8192}, {"delayMs", 20}});
  const fs::path other_dir = root_ / "models" / "other-model";

  auto first = std::async(std::launch::async, [&] { return download("first-model"); });
  auto second = std::async(std::launch::async, [&] {
    return model_download_file(app_, "second-model", url(other_path), other_dir.string(), "other.gguf", kSize,
                               sha256_hex(other_content));
  });
  ASSERT_TRUE(wait_for_part(part(), 1));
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
  EXPECT_TRUE(fs::exists(part()));

  auto second_events = app_.events("second-model");
  expect_well_formed(second_events, "second-model", "other.gguf");
  ASSERT_FALSE(second_events.empty());
  EXPECT_EQ(second_events.back().payload["received"], kSize);
  expect_well_formed(app_.events("first-model"), "first-model", kName);
}

}  // namespace
}  // namespace morvo::download_tests
