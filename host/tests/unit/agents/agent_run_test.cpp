// Running the agent programs: the stand-ins answer with scripted output and misbehave on demand, and each
// way a run ends becomes the run outcome or an error text.
#include "agents/agent_commands.hpp"
#include "agents/agent_run.hpp"
#include "fixtures/agent_stand_ins.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using morvo::json;
using namespace morvo::agents;

const std::string kRoot = MORVO_SOURCE_ROOT_FOR_TESTS;

std::string repeat(const std::string& piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Scripted replies are installed once for the suite. Each test then passes the word a reply
// matches on as an argument of the program it runs, and reads back what was started through
// starts().
class AgentRun : public morvo::testing::AgentStandIns {
 protected:
  static void SetUpTestSuite() {
    // Two bytes per character, so 60,000 characters are 120,000 bytes. A limit counted in bytes
    // would cut this text in half, while one counted in characters leaves it whole.
    const std::string accents = repeat("\xC3\xA9", 60000);
    install("agent-run", json::array({
        {{"match", "exact"}, {"stdout", "  \n" + accents + "\n"}},
        {{"match", "over"}, {"stdout", accents + "\xF0\x9F\x98\x80"}},
        {{"match", "errors-only"}, {"stderr", "  only the error output \n"}},
        {{"match", "both"}, {"stdout", " out "}, {"stderr", "err"}, {"status", 4}},
        {{"match", "huge"}, {"outputBytes", 5 << 20}},
        {{"match", "bad-bytes"}, {"stdoutBase64", "YYBi/2M="}},  // "a" 0x80 "b" 0xFF "c"
        {{"match", "silent"}, {"status", 1}},
        {{"match", "slow"}, {"sleepMs", 120000}},
        {{"match", "holder"}, {"holdOutput", true}, {"stdout", "held"}},
        {{"match", "status"}, {"stdout", "{\"ok\":true,\"data\":{\"bus\":true}}\n"}, {"status", 2}},
    }));
  }
};

// A program that ran to its end gives a value even when it failed: a non-zero exit status only
// clears ok. The error side is kept for runs that could not start or finish.
TEST_F(AgentRun, BuildsTheOutcomeFromTheOutputs) {
  const std::string accents = repeat("\xC3\xA9", 60000);
  struct Case {
    std::string reply;
    bool ok;
    std::string text;
  };
  // "exact" holds 60,000 characters once its white space is trimmed and stays whole; "over" has
  // one more, which is dropped and replaced by the marker. "both" shows that error output is used
  // only when standard output has nothing, and "bad-bytes" that each invalid byte becomes one
  // U+FFFD.
  const std::vector<Case> cases = {
      {"exact", true, accents},
      {"over", true, accents + "\n[truncated]"},
      {"errors-only", true, "only the error output"},
      {"both", false, "out"},
      {"bad-bytes", true, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c"},
      {"silent", false, ""},
      {"holder", true, "held"},
  };
  for (const auto& c : cases) {
    const auto ran = run(kDesktopAgent, {"arg", c.reply}, stand_ins());
    ASSERT_TRUE(ran.has_value()) << c.reply << ": " << ran.error();
    EXPECT_EQ(ran->ok, c.ok) << c.reply;
    // Comparing inside EXPECT_TRUE keeps a failure readable: EXPECT_EQ would print both texts, up
    // to 120,000 bytes each.
    EXPECT_TRUE(ran->text == c.text) << c.reply << " answered " << ran->text.substr(0, 80) << "... ("
                                     << ran->text.size() << " bytes)";
  }
  const auto recorded = starts();
  ASSERT_EQ(recorded.size(), cases.size());
  EXPECT_EQ(recorded[0]["argv"], json::array({"arg", "exact"}));
  EXPECT_EQ(recorded[0]["stdin"], "null-device");
  for (const auto& start : recorded) {
    // The "holder" reply leaves a process behind that keeps the output open. The run above
    // returned without waiting for it, so it has to be killed here or it would outlive the test.
    if (start.contains("holder")) ::kill(start["holder"].get<int>(), SIGKILL);
  }
}

TEST_F(AgentRun, DrainsOutputLargerThanAPipeHolds) {
  // 5 MiB is far more than a pipe buffers, so the program can exit only if its output is read
  // while it runs.
  const auto ran = run(kBrowserAgent, {"huge"}, stand_ins());
  ASSERT_TRUE(ran.has_value()) << ran.error();
  EXPECT_TRUE(ran->ok);
  // 16 characters times 3,750 is 60,000, the same limit as above, and the rest of the output is
  // read but dropped.
  EXPECT_EQ(ran->text, repeat("0123456789abcdef", 3750) + "\n[truncated]");
}

TEST_F(AgentRun, KillsAProgramPastTheLimit) {
  RunSettings settings = stand_ins();
  // Long enough for the stand-in to start and record itself on a loaded machine.
  settings.time_limit = std::chrono::seconds(3);
  const auto ran = run(kBrowserAgent, {"slow"}, settings);
  ASSERT_FALSE(ran.has_value());
  EXPECT_EQ(ran.error(), "agent-browser took too long to respond");
  const auto recorded = starts();
  ASSERT_EQ(recorded.size(), 1u);
  // Signal 0 delivers nothing and only asks whether the process exists. An exited child that
  // nobody waited for still counts as existing, so this also checks that it was reaped.
  EXPECT_NE(::kill(recorded[0]["pid"].get<int>(), 0), 0) << "the slow program is still running";
}

TEST_F(AgentRun, TellsHowToInstallAMissingProgramAndStartsNothing) {
  const auto browser = run(kBrowserAgent, {"open"}, nothing_installed());
  const auto desktop = run(kDesktopAgent, {"status"}, nothing_installed());
  ASSERT_FALSE(browser.has_value());
  ASSERT_FALSE(desktop.has_value());
  EXPECT_EQ(browser.error(),
            "agent-browser is not installed. Install it with `npm install -g agent-browser` or "
            "`brew install agent-browser` then run `agent-browser install` once.");
  EXPECT_EQ(desktop.error(),
            "agent-desktop is not installed. Install it with `npm install -g agent-desktop` or "
            "`brew install agent-desktop`.");
  EXPECT_TRUE(starts().empty());
}

TEST_F(AgentRun, AFileThatCannotBeStartedGivesTheSystemsReason) {
  fs::create_directories(dir_ / "broken");
  const fs::path program = dir_ / "broken" / "agent-desktop";
  std::ofstream(program) << "#!/bin/sh\nexit 0\n";
  // Without an execute bit the file is still found by the lookup, but starting it fails with error
  // 13. That keeps this case apart from the "not installed" one.
  fs::permissions(program, fs::perms::owner_read | fs::perms::owner_write);
  RunSettings settings = stand_ins();
  settings.places.fixed = {dir_ / "broken"};
  const auto ran = run(kDesktopAgent, {"status"}, settings);
  ASSERT_FALSE(ran.has_value());
  EXPECT_EQ(ran.error(), "could not start agent-desktop: Permission denied (os error 13)");
}

TEST_F(AgentRun, StatusReportsBothProgramsAndTheDesktopAgentsAnswer) {
  // The desktop agent's answer is passed on as text, not as nested JSON, and is kept although the
  // program exits with status 2.
  EXPECT_EQ(cli_status(stand_ins()).dump(),
            R"({"browser":true,"desktop":true,"desktopStatus":"{\"ok\":true,\"data\":{\"bus\":true}}"})");
  // One start for two programs: the browser agent is reported as present without being run.
  ASSERT_EQ(starts().size(), 1u);
  EXPECT_EQ(starts()[0]["argv"], json::array({"status"}));

  RunSettings slow = stand_ins();
  // Too short for any answer, so the program still counts as present but its status is null.
  slow.time_limit = std::chrono::milliseconds(1);
  EXPECT_EQ(cli_status(slow).dump(), R"({"browser":true,"desktop":true,"desktopStatus":null})");

  fs::create_directories(dir_ / "browser-only");
  fs::create_symlink(kRoot + "/stand-ins/agent-browser", dir_ / "browser-only" / "agent-browser");
  RunSettings browser_only = stand_ins();
  browser_only.places.fixed = {dir_ / "browser-only"};
  // Counted after the timed-out call, whose start may have been recorded, so the comparison below
  // covers just the last two calls.
  const auto before = starts().size();
  EXPECT_EQ(cli_status(browser_only).dump(), R"({"browser":true,"desktop":false,"desktopStatus":null})");
  EXPECT_EQ(cli_status(nothing_installed()).dump(), R"({"browser":false,"desktop":false,"desktopStatus":null})");
  EXPECT_EQ(starts().size(), before) << "a program was started without the desktop agent";
}

TEST_F(AgentRun, ClosingTheBrowserRunsTheSessionsCloseOnlyWhenTheProgramIsThere) {
  close_browser_session(nothing_installed());
  EXPECT_TRUE(starts().empty());
  close_browser_session(stand_ins());
  const auto recorded = starts();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0]["argv"], json::array({"--session", "morvo-ai", "close"}));
}

}  // namespace
