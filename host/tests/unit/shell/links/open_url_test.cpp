/*
 * Opens links through a recording program placed first in PATH, which notes the arguments of each
 * start in a file that the tests read back. Refusals are checked by their error and by the absence
 * of a record, accepted links by the exact argument list. Since the opener runs on its own, tests
 * poll the record before judging it. Later tests cover a missing opener, ended children left
 * unreaped, and the plain http origin that some builds admit.
 */
#include "dispatch/commands.hpp"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A recording opener named xdg-open comes first in PATH.
class OpenUrlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("open-url-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids are reused, so a folder left by an earlier run could bear the same name and hold
    // old records.
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "bin");
    fs::create_symlink(std::string(MORVO_TEST_BINARY_DIR) + "/recording_opener", dir_ / "bin/xdg-open");
    record_ = dir_ / "opened.jsonl";
    ::setenv("MORVO_OPENER_RECORD", record_.c_str(), 1);
    const char* path = std::getenv("PATH");
    // Copied at once, because changing PATH may invalidate the pointer that getenv returned.
    saved_path_ = path ? path : "";
    ::setenv("PATH", ((dir_ / "bin").string() + ":" + saved_path_).c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", saved_path_.c_str(), 1);
    fs::remove_all(dir_);
  }

  // Waits until the openers have written `count` lines, and answers them.
  std::vector<nlohmann::json> opened(std::size_t count) {
    std::vector<nlohmann::json> lines;
    // Gives up after about 5 seconds (500 waits of 10 ms) and returns what is there, so callers
    // must check the size before indexing.
    for (int i = 0; i < 500; ++i) {
      // Each round reads the record from its start, so lines kept from the last round would be
      // counted twice.
      lines.clear();
      std::ifstream in(record_);
      std::string line;
      while (std::getline(in, line)) lines.push_back(nlohmann::json::parse(line));
      if (lines.size() >= count) break;
      std::this_thread::sleep_for(10ms);
    }
    return lines;
  }

  fs::path dir_, record_;
  std::string saved_path_;
};

TEST_F(OpenUrlTest, RefusesAnythingButHttpsAndStartsNothing) {
  // Covers other schemes, a leading space, too few slashes and capital letters in the scheme,
  // which are refused here too.
  for (const std::string url : {"http://example.com", "HTTPS://example.com", " https://example.com", "",
                                "https:/", "https:", "mailto:someone@example.com", "Https://example.com"}) {
    auto answer = morvo::open_url(url);
    ASSERT_FALSE(answer.has_value()) << url;
    EXPECT_EQ(answer.error(), "only https links can be opened") << url;
  }
  // One accepted call afterwards is the only one the opener ever saw.
  ASSERT_TRUE(morvo::open_url("https://example.com/").has_value());
  const auto lines = opened(1);
  // The wait above ends at the first line, so this pause gives a wrongly started opener time to
  // add a second.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(opened(1).size(), 1u);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], nlohmann::json::array({"https://example.com/"}));
}

TEST_F(OpenUrlTest, HandsTheAddressOverAsItsOneAndOnlyArgument) {
  const std::vector<std::string> urls = {
      "https://",
      "https://example.com/a b",
      "https://example.com/?q=$(touch injected)&x='\"';ls",
  };
  for (const auto& url : urls) {
    auto answer = morvo::open_url(url);
    // The distance from the first element is the index, so the second address waits for 1 + 1 = 2
    // records.
    ASSERT_TRUE(answer.has_value()) << url << ": " << answer.error();
    // One at a time, so the order of the record is the order of the calls.
    ASSERT_EQ(opened(&url - urls.data() + 1).size(), static_cast<std::size_t>(&url - urls.data() + 1));
  }
  const auto lines = opened(urls.size());
  for (std::size_t i = 0; i < urls.size(); ++i) EXPECT_EQ(lines[i], nlohmann::json::array({urls[i]}));
  // A shell would have run the touch inside the third address and left this file in the working
  // directory.
  EXPECT_FALSE(fs::exists("injected"));
}

TEST_F(OpenUrlTest, AMissingOpenerIsTheSystemsError) {
  ::setenv("PATH", (dir_ / "empty").c_str(), 1);
  // PATH now names a folder that was not created, so the search for the opener finds nothing.
  auto answer = morvo::open_url("https://example.com");
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "No such file or directory (os error 2)");
}

// Children of this process that have ended but were not waited for.
int zombie_children() {
  int zombies = 0;
  const std::string parent = std::to_string(::getpid());
  DIR* proc = ::opendir("/proc");
  // If /proc could not be opened the loop does not run and the count stays 0.
  while (dirent* entry = proc ? ::readdir(proc) : nullptr) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
    std::string line;
    // A process can end between being listed and being read; such an entry is skipped.
    if (!std::getline(stat, line)) continue;
    // The program name stands in parentheses and may itself hold spaces or parentheses, so fields
    // are counted from the last one. From "12 (a b) Z 7" the rest is "Z 7": state, then parent.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string state, ppid;
    rest >> state >> ppid;
    if (ppid == parent && state == "Z") ++zombies;
  }
  if (proc) ::closedir(proc);
  return zombies;
}

TEST_F(OpenUrlTest, LeavesNoZombieBehind) {
  constexpr int kCalls = 40;
  for (int i = 0; i < kCalls; ++i) ASSERT_TRUE(morvo::open_url("https://example.com/" + std::to_string(i)));
  ASSERT_EQ(opened(kCalls).size(), static_cast<std::size_t>(kCalls));
  int zombies = zombie_children();
  // Reaping may lag behind the exit, so zombies get about 3 seconds to disappear before they count
  // as left behind.
  for (int i = 0; i < 300 && zombies > 0; ++i) {
    std::this_thread::sleep_for(10ms);
    zombies = zombie_children();
  }
  EXPECT_EQ(zombies, 0);
}

}  // namespace

// A build against the loopback cloud stand-in admits exactly its origin besides https; one against a real
// cloud (no loopback origin) admits none of these.
TEST_F(OpenUrlTest, AdmitsPlainHttpOnlyOnTheStandInsOriginOfAStandInBuild) {
  const std::string origin = MORVO_LOOPBACK_LINK_ORIGIN;
  const std::string inside = origin + "/oauth/authorize?state=x";
  std::vector<std::string> refused = {"http://127.0.0.1/", "http://localhost:18390/", "http://127.0.0.2:18390/",
                                      "http://example.com/"};
  if (!origin.empty()) {
    refused.push_back(origin);                       // no path: not an address on that origin's pages
    refused.push_back(origin + "0/");                // another port that starts with the same digits
    refused.push_back(origin + "@example.com/");     // user information pointing elsewhere
    // Puts a 1 before the port, so an origin ending in :8080 is tried as :18080, a port that
    // merely ends in the same digits.
    refused.push_back("http://127.0.0.1:1" + origin.substr(origin.rfind(':') + 1) + "/");
  }
  for (const auto& url : refused) {
    auto answer = morvo::open_url(url);
    ASSERT_FALSE(answer.has_value()) << url;
    EXPECT_EQ(answer.error(), "only https links can be opened") << url;
  }
  // The skip comes after the loop, so the refusals are checked in both kinds of build.
  if (origin.empty()) GTEST_SKIP() << "built against a real cloud: no loopback origin is admitted";
  ASSERT_TRUE(morvo::open_url(inside).has_value());
  const auto lines = opened(1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], nlohmann::json::array({inside}));
}
