// native_call against the scripting-host stand-in: which calls reach it, with what command line, and how
// each way it ends becomes the answer.
#include "dispatch/commands.hpp"
#include "native/native_tools.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using morvo::json;
using morvo::native::ScriptingHost;
using morvo::native::call_tool;

const std::string kRoot = MORVO_SOURCE_ROOT_FOR_TESTS;
const std::string kStandIn = kRoot + "/stand-ins/osascript";
// The one answer for both wordings of a refused permission, used by the tests that ask for the
// denied or unauthorized reply.
const std::string kConsent =
    "Morvo AI isn't allowed to control that app. Turn it on in System Settings > Privacy & Security > "
    "Automation.";

std::string repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class NativeCall : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps test programs that run at the same time out of each other's folder.
    dir_ = fs::temp_directory_path() / ("native-call-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // Each test picks a reply by putting its match word in the input, such as {"query": "trim"}.
    // An input with none of these words is answered with {"ran":true}.
    const json replies = json::array({
        {{"match", "trim"}, {"stdout", "  \n{\"count\":0}\n\n"}},
        {{"match", "denied"}, {"stderr", "execution error: Calendar got an error: not allowed. (-1743)\n"}, {"status", 1}},
        {{"match", "unauthorized"}, {"stderr", "Not authorized to send Apple events to Mail.\n"}, {"status", 1}},
        {{"match", "lines"}, {"stderr", " \n\t\r\nfirst line \r\nsecond line\n"}, {"status", 1}},
        {{"match", "accents"}, {"stderr", repeat("\xC3\xA9", 400) + "\n"}, {"status", 1}},
        {{"match", "emoji"}, {"stderr", repeat("a", 299) + "\xF0\x9F\x98\x80" + "b"}, {"status", 1}},
        {{"match", "silent"}, {"stderr", "  \n\n"}, {"status", 3}},
        {{"match", "slow"}, {"sleepMs", 120000}},
        {{"match", "huge"}, {"outputBytes", 5 << 20}},
        {{"match", "holder"}, {"holdOutput", true}, {"stdout", "held"}},
    });
    std::ofstream(dir_ / "script.json") << json{{"replies", replies}}.dump();
    ::setenv("STANDIN_OSASCRIPT_SCRIPT", (dir_ / "script.json").c_str(), 1);
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  void SetUp() override {
    // Named after the test, so a count of starts covers that test's calls only.
    record_ = dir_ / (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".jsonl");
    ::setenv("STANDIN_OSASCRIPT_RECORD", record_.c_str(), 1);
  }

  // Sixty seconds is ample for replies that come at once; the time limit test passes a shorter one
  // of its own.
  static ScriptingHost stand_in() { return ScriptingHost{kStandIn, std::chrono::seconds(60)}; }

  // One record per start of the stand-in.
  std::vector<json> starts() const {
    std::vector<json> out;
    std::ifstream in(record_);
    for (std::string line; std::getline(in, line);) out.push_back(json::parse(line));
    return out;
  }

  // The output or the error text, whichever the call gave, so that one comparison serves both
  // outcomes.
  static std::string answer(const morvo::Result<std::string>& result) { return result ? *result : result.error(); }

  static inline fs::path dir_;
  fs::path record_;
};

TEST_F(NativeCall, RefusesUnknownToolsAndNonObjectInputBeforeStartingAnything) {
  struct Case {
    std::string tool;
    json input;
    std::string error;
  };
  // The second case is wrong in both ways and must report the tool, which fixes the order of the
  // checks: the name first, then the input.
  const std::vector<Case> cases = {
      {"apple_reminders_create", json::object({{"title", "x"}}), "unknown native tool apple_reminders_create"},
      {"apple_reminders_create", json::array({1}), "unknown native tool apple_reminders_create"},
      {"", json::object(), "unknown native tool "},
      {"apple_notes_search", json::array({json::object({{"query", "x"}})}), "input must be an object"},
      {"apple_mail_send", json("text"), "input must be an object"},
      {"apple_calendar_list_events", json(nullptr), "input must be an object"},
  };
  for (const auto& c : cases) {
    const auto result = call_tool(c.tool, c.input, stand_in());
    ASSERT_FALSE(result.has_value()) << c.tool << " " << c.input.dump();
    EXPECT_EQ(result.error(), c.error) << c.tool << " " << c.input.dump();
  }
  // No record at all, so the refusals came before any process was started.
  EXPECT_TRUE(starts().empty());
}

TEST_F(NativeCall, RunsThePreludeAndTheToolsHandlerWithTheCompactInput) {
  const std::string prelude = read_file(kRoot + "/host/src/native/scripts/prelude.js");
  ASSERT_FALSE(prelude.empty());
  const std::vector<std::string> tools = {"apple_calendar_list_events", "apple_calendar_create_event",
                                          "apple_mail_search",          "apple_mail_send",
                                          "apple_notes_search",         "apple_notes_create"};
  // Spaces, an inner quote, a list and a fraction show whether the input is written out again
  // without loss.
  const json input = json::parse(R"({"title": "a \"b\"", "to": ["x@example.org"], "n": 2.5})");
  for (const auto& tool : tools) {
    const auto result = call_tool(tool, input, stand_in());
    EXPECT_EQ(answer(result), "{\"ran\":true}") << tool;
  }
  // The calls ran one after another, so record i belongs to tool i.
  const auto recorded = starts();
  ASSERT_EQ(recorded.size(), tools.size());
  for (std::size_t i = 0; i < tools.size(); ++i) {
    const std::string handler = read_file(kRoot + "/host/src/native/scripts/" + tools[i] + ".js");
    const auto argv = recorded[i]["argv"].get<std::vector<std::string>>();
    ASSERT_EQ(argv.size(), 5u) << tools[i];
    EXPECT_EQ((std::vector<std::string>{argv[0], argv[1], argv[2]}), (std::vector<std::string>{"-l", "JavaScript", "-e"}));
    EXPECT_TRUE(argv[3] == prelude + handler) << tools[i] << " ran a script other than its prelude and handler";
    // Compact means no spaces after colons and commas. The keys stay in the order given; sorted, n
    // would come first.
    EXPECT_EQ(argv[4], R"({"title":"a \"b\"","to":["x@example.org"],"n":2.5})") << tools[i];
    // With the null device as its input, the script can't wait for, or take, what is meant for the
    // calling program.
    EXPECT_EQ(recorded[i]["stdin"], "null-device") << tools[i];
  }
}

TEST_F(NativeCall, MapsHowTheScriptingHostEndedToTheAnswer) {
  struct Case {
    std::string name;
    bool ok;
    std::string answer;
  };
  // Blank lines are skipped and the first line with text is the answer, without its carriage
  // return but with its trailing space. The cut is at 300 characters, not bytes: 400 two-byte
  // letters become 300 letters, or 600 bytes, and 299 letters plus a four-byte emoji still fit
  // whole. With nothing readable on stderr, a fixed sentence stands in.
  const std::vector<Case> cases = {
      {"trim", true, "{\"count\":0}"},
      {"denied", false, kConsent},
      {"unauthorized", false, kConsent},
      {"lines", false, "first line "},
      {"accents", false, repeat("\xC3\xA9", 300)},
      {"emoji", false, repeat("a", 299) + "\xF0\x9F\x98\x80"},
      {"silent", false, "the app returned an error"},
  };
  for (const auto& c : cases) {
    const auto result = call_tool("apple_notes_search", {{"query", c.name}}, stand_in());
    ASSERT_EQ(result.has_value(), c.ok) << c.name << ": " << answer(result);
    EXPECT_EQ(answer(result), c.answer) << c.name;
  }
}

TEST_F(NativeCall, ReportsAScriptingHostThatCannotStart) {
  // 133,120 bytes, just over the 131,072 that Linux takes for a single argument with 4 KiB pages.
  const std::string big(130 * 1024, 'a');
  struct Case {
    std::string program;
    json input;
    std::string error;
  };
  const std::vector<Case> cases = {
      {dir_ / "absent" / "osascript", {{"query", "x"}}, "could not start osascript: No such file or directory (os error 2)"},
      // Above what Linux takes as one argument: nothing starts, nothing is half done.
      {kStandIn, {{"query", big}}, "could not start osascript: Argument list too long (os error 7)"},
  };
  for (const auto& c : cases) {
    const auto result = call_tool("apple_notes_search", c.input, ScriptingHost{c.program, std::chrono::seconds(60)});
    ASSERT_FALSE(result.has_value()) << c.program;
    EXPECT_EQ(result.error(), c.error);
  }
  EXPECT_TRUE(starts().empty());
}

TEST_F(NativeCall, KillsAScriptingHostThatRunsPastTheTimeLimit) {
  // Long enough for the stand-in to start and record itself on a loaded machine, far below its sleep.
  const auto result =
      call_tool("apple_mail_search", {{"query", "slow"}}, ScriptingHost{kStandIn, std::chrono::seconds(10)});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "the app took too long to respond");
  const auto recorded = starts();
  // One record proves that the program did start, so the error came from the time limit and not
  // from a failed start.
  ASSERT_EQ(recorded.size(), 1u);
  // Killed and reaped: the process is gone, not left asleep.
  EXPECT_NE(::kill(recorded[0]["pid"].get<pid_t>(), 0), 0);
}

TEST_F(NativeCall, ReturnsOutputLargerThanAPipeWhole) {
  const auto result = call_tool("apple_notes_search", {{"query", "huge"}}, stand_in());
  ASSERT_TRUE(result.has_value()) << result.error();
  // 5 MiB is far more than a pipe holds, 64 KiB by default on Linux, so the output must be read
  // while the program runs. Waiting for its exit first would block both sides for good.
  ASSERT_EQ(result->size(), std::size_t{5} << 20);
  // 327,680 repeats of 16 bytes. Comparing inside EXPECT_TRUE keeps a mismatch from printing both
  // texts.
  EXPECT_TRUE(*result == repeat("0123456789abcdef", (5 << 20) / 16));
}

TEST_F(NativeCall, DoesNotWaitForAGrandchildHoldingTheOutputOpen) {
  const auto result = call_tool("apple_notes_search", {{"query", "holder"}}, stand_in());
  EXPECT_EQ(answer(result), "held");
  const auto recorded = starts();
  ASSERT_EQ(recorded.size(), 1u);
  const auto holder = recorded[0]["holder"].get<pid_t>();
  // Answered while the grandchild still sleeps on with the pipes.
  EXPECT_EQ(::kill(holder, 0), 0);
  ::kill(holder, SIGKILL);
}

TEST_F(NativeCall, RunsTwoCallsAtOnce) {
  // Two threads with different replies: a mix-up of pipes or exit states between the calls would
  // swap or spoil the answers.
  auto first = std::async(std::launch::async, [] { return call_tool("apple_notes_search", {{"query", "trim"}}, stand_in()); });
  auto second = std::async(std::launch::async, [] { return call_tool("apple_mail_search", {{"query", "denied"}}, stand_in()); });
  EXPECT_EQ(answer(first.get()), "{\"count\":0}");
  EXPECT_EQ(answer(second.get()), kConsent);
  // Either call may be recorded first, so only the number of starts is checked.
  EXPECT_EQ(starts().size(), 2u);
}

TEST_F(NativeCall, TheCommandUsesTheConfiguredScriptingHost) {
  ::setenv("MORVO_SCRIPTING_HOST", kStandIn.c_str(), 1);
  const auto result = morvo::native_call("apple_notes_create", {{"title", "t"}, {"body", "trim"}});
  ::unsetenv("MORVO_SCRIPTING_HOST");
  EXPECT_EQ(answer(result), "{\"count\":0}");
  ASSERT_EQ(starts().size(), 1u);
  // With the variable gone, the default is the program beside the running executable, found
  // through /proc and not through the working directory.
  EXPECT_EQ(morvo::native::default_scripting_host().program,
            (fs::read_symlink("/proc/self/exe").parent_path() / "morvo-scripting-host").string());
}

}  // namespace
