// What a child leaves in its process group once it has answered: ended with it for the programs that
// must leave nothing behind, kept for the browser agent, whose session outlives each command.
#include "agents/agent_run.hpp"
#include "process/kept_groups.hpp"
#include "process/process_runner.hpp"
#include "fixtures/process_table.hpp"
#include "fixtures/temp_dir.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
const std::string kChild = std::string(MORVO_TEST_BINARY_DIR) + "/misbehaving_child";

// The grandchild the last "family-exit" run left a report for, after checking its leader is gone.
pid_t grandchild_of_run(const fs::path& reports) {
  pid_t grandchild = -1;
  for (const auto& entry : fs::directory_iterator(reports)) {
    auto record = process_table::child_report(reports, std::stoi(entry.path().stem().string()));
    EXPECT_TRUE(process_table::reaped(record["pid"].get<pid_t>()));
    grandchild = record["grandchild"].get<pid_t>();
    fs::remove(entry.path());
  }
  EXPECT_GT(grandchild, 0) << "the child left no report";
  return grandchild;
}

class GroupAtExit : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("MORVO_CHILD_REPORT_DIR", reports_.path().c_str(), 1); }
  void TearDown() override {
    ::unsetenv("MORVO_CHILD_REPORT_DIR");
    for (pid_t left : left_) ::kill(left, SIGKILL);
  }
  // Checks the grandchild was ended, or is still running (and is then ended by the test).
  void expect_grandchild(bool ended, const std::string& what) {
    pid_t grandchild = grandchild_of_run(reports_.path());
    if (grandchild <= 0) return;
    if (ended) {
      EXPECT_TRUE(process_table::eventually([&] { return !process_table::running(grandchild); })) << what;
    } else {
      EXPECT_TRUE(process_table::running(grandchild)) << what;
      left_.push_back(grandchild);
    }
  }

  morvo::testing::TempDir reports_{"morvo-group-exit"};
  std::vector<pid_t> left_;
};

TEST_F(GroupAtExit, TheRunnerEndsWhatAChildLeftInItsGroupUnlessAskedNotTo) {
  for (bool end : {true, false}) {
    auto outcome = morvo::process::run({.argv = {kChild, "family-exit"}, .time_limit = std::chrono::seconds(60), .end_group_at_exit = end});
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    EXPECT_TRUE(outcome->succeeded());
    expect_grandchild(end, end ? "ended with its group" : "kept");
  }
}

TEST_F(GroupAtExit, AnAgentCommandLeavesNothingButTheBrowserAgentKeepsItsSession) {
  morvo::testing::TempDir bin("morvo-agent-bin");
  for (auto name : {morvo::agents::kDesktopAgent, morvo::agents::kBrowserAgent}) {
    fs::copy_file(kChild, bin.path() / name);
    fs::permissions(bin.path() / name, fs::perms::owner_all);
  }
  morvo::agents::RunSettings settings;
  settings.places = {};
  settings.places.fixed = {bin.path()};
  struct Case {
    std::string_view agent;
    bool ended;
  } cases[] = {{morvo::agents::kDesktopAgent, true}, {morvo::agents::kBrowserAgent, false}};
  for (const auto& c : cases) {
    auto ran = morvo::agents::run(c.agent, {"family-exit"}, settings);
    ASSERT_TRUE(ran.has_value()) << ran.error();
    EXPECT_TRUE(ran->ok) << c.agent;
    expect_grandchild(c.ended, std::string(c.agent));
  }
}

TEST_F(GroupAtExit, KeptGroupsEndWithTheHostAskedFirstThenKilled) {
  std::vector<pid_t> kept;
  for (std::string mode : {"family-exit", "deaf-family-exit"}) {
    auto outcome = morvo::process::run({.argv = {kChild, mode}, .time_limit = std::chrono::seconds(60), .end_group_at_exit = false});
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    EXPECT_TRUE(outcome->succeeded()) << mode;
    const pid_t grandchild = grandchild_of_run(reports_.path());
    ASSERT_GT(grandchild, 0) << mode;
    left_.push_back(grandchild);
    EXPECT_TRUE(process_table::running(grandchild)) << mode << " kept until the host ends";
    kept.push_back(grandchild);
  }
  // The one that ignores SIGTERM outlives the grace period and is killed after it.
  morvo::process::end_kept_groups(std::chrono::milliseconds(300));
  for (pid_t grandchild : kept) {
    EXPECT_TRUE(process_table::eventually([&] { return !process_table::running(grandchild); })) << grandchild;
  }
  // Nothing is left to end; a second call has nothing to wait for.
  morvo::process::end_kept_groups(std::chrono::seconds(60));
}

}  // namespace
