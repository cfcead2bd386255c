// The browser and desktop tools as command lines, and the programs' answers as tool results; the hostile
// texts go through the stand-ins to show that they arrive unchanged.
#include "agents/agent_commands.hpp"
#include "fixtures/agent_stand_ins.hpp"

#include <gtest/gtest.h>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using morvo::json;
using namespace morvo::agents;

// Both tables and one direct call expect this wording, so the browser and desktop builders must
// refuse a malformed ref alike.
const std::string kRefText = "ref must be an element ref from the latest snapshot, like @e3";
// Covers a wrong scheme and a forbidden character inside the address; an absent, blank or
// non-string url gets "url is required" instead.
const std::string kUrlText = "url must be a full http or https address";

using Args = std::vector<std::string>;

// `error` is read just when `args` is empty, so a row cannot describe a successful call that
// yields no arguments.
struct ArgsCase {
  std::string tool;
  json input;
  Args args;  // empty: the call fails with `error`
  std::string error;
};

// dump() throws on malformed UTF-8, so a row's input has to be well-formed for a mismatch to be
// reported by name.
std::string describe(const ArgsCase& c) { return c.tool + " " + c.input.dump(); }

// The ASSERT on the kind of outcome comes first because the lines after it read either the error
// or the value, and a result holds just one of them. A failed ASSERT leaves this function and
// skips the remaining rows, while a failed EXPECT lets them run.
void check(const std::vector<ArgsCase>& cases, morvo::Result<Invocation> (*build)(const std::string&, const json&)) {
  for (const auto& c : cases) {
    const auto built = build(c.tool, c.input);
    if (c.args.empty()) {
      ASSERT_FALSE(built.has_value()) << describe(c);
      EXPECT_EQ(built.error(), c.error) << describe(c);
    } else {
      ASSERT_TRUE(built.has_value()) << describe(c) << ": " << built.error();
      EXPECT_EQ(built->args, c.args) << describe(c);
      // A successful browser_fill also carries input, so it cannot be a row here and has its own
      // test below.
      EXPECT_FALSE(built->input.has_value()) << describe(c);
    }
  }
}

// The session option goes before the subcommand: {"click", "@e3"} becomes --session morvo-ai click
// @e3.
Args session(Args rest) {
  rest.insert(rest.begin(), {"--session", "morvo-ai"});
  return rest;
}

// Refs, keys, addresses and `what` are trimmed before they are checked, so " @e3 " passes as
// "@e3". A ref may have 63 characters after the @, and 64 is refused. Inside an address U+0085 is
// refused but U+00A0 is kept. A key reaches the command line without a "--" before it, so one that
// starts with a dash is refused. Fields a tool does not use, such as `label` or the ref of a title
// request, are dropped without a check.
TEST(BrowserArgs, TurnsEachToolIntoItsCommandLineOrTheFirstFailingChecksText) {
  // One character over the limit for a key; the row with 200 characters shows the longest accepted
  // one.
  const std::string long_key(201, 'k');
  check(
      {
          {"browser_open", {{"url", "  https://example.org/a?b=1  "}}, session({"open", "https://example.org/a?b=1"}), ""},
          {"browser_open", {{"url", "http://127.0.0.1:8080/"}}, session({"open", "http://127.0.0.1:8080/"}), ""},
          {"browser_open", {{"url", "ftp://example.org"}}, {}, kUrlText},
          {"browser_open", {{"url", "HTTPS://example.org"}}, {}, kUrlText},
          {"browser_open", {{"url", "https://example.org/a b"}}, {}, kUrlText},
          {"browser_open", {{"url", "https://example.org/\tb"}}, {}, kUrlText},
          {"browser_open", {{"url", "https://example.org/\xC2\x85" "x"}}, {}, kUrlText},
          {"browser_open", {{"url", "https://example.org/\xC2\xA0" "x"}}, session({"open", "https://example.org/\xC2\xA0" "x"}), ""},
          {"browser_open", {{"url", "  "}}, {}, "url is required"},
          {"browser_open", {{"url", 3}}, {}, "url is required"},
          {"browser_open", json::object(), {}, "url is required"},
          {"browser_snapshot", {{"ignored", 1}}, session({"snapshot", "-i"}), ""},
          {"browser_click", {{"ref", " @e3 "}, {"label", "Go"}}, session({"click", "@e3"}), ""},
          {"browser_click", {{"ref", "@s8f3k2p9:e8"}}, session({"click", "@s8f3k2p9:e8"}), ""},
          {"browser_click", {{"ref", "@"}}, {}, kRefText},
          {"browser_click", {{"ref", "@e3;rm"}}, {}, kRefText},
          {"browser_click", {{"ref", "e3"}}, {}, kRefText},
          {"browser_click", {{"ref", "@" + std::string(64, 'e')}}, {}, kRefText},
          {"browser_click", {{"ref", "@" + std::string(63, 'e')}}, session({"click", "@" + std::string(63, 'e')}), ""},
          {"browser_click", {{"ref", ""}}, {}, "ref is required"},
          {"browser_click", json::object(), {}, "ref is required"},
          {"browser_fill", {{"text", "x"}}, {}, "ref is required"},
          {"browser_fill", {{"ref", "@e2"}}, {}, "text is required"},
          {"browser_fill", {{"ref", "@e2"}, {"text", std::string(10001, 'x')}}, {}, "text is not valid"},
          {"browser_fill", {{"ref", "@e2"}, {"text", std::string("a\0b", 3)}}, {}, "text is not valid"},
          {"browser_press", {{"key", " Enter "}}, session({"press", "Enter"}), ""},
          {"browser_press", {{"key", "-Enter"}}, {}, "key is not valid"},
          {"browser_press", {{"key", long_key}}, {}, "key is not valid"},
          {"browser_press", {{"key", std::string(200, 'k')}}, session({"press", std::string(200, 'k')}), ""},
          {"browser_press", {{"key", "a\x7F"}}, {}, "key is not valid"},
          {"browser_press", {{"key", "a\nb"}}, {}, "key is not valid"},
          {"browser_press", {{"key", true}}, {}, "key is required"},
          {"browser_get", {{"what", "url"}}, session({"get", "url"}), ""},
          {"browser_get", {{"what", " title "}, {"ref", "@e1"}}, session({"get", "title"}), ""},
          {"browser_get", {{"what", "text"}, {"ref", "@e4"}}, session({"get", "text", "@e4"}), ""},
          {"browser_get", {{"what", "text"}}, {}, "ref is required"},
          {"browser_get", {{"what", "TEXT"}, {"ref", "@e4"}}, {}, "what must be url, title or text"},
          {"browser_get", {{"what", "html"}}, {}, "what must be url, title or text"},
          {"browser_get", {{"what", ""}}, {}, "what is required"},
          {"browser_get", json::object(), {}, "what is required"},
          {"browser_close", json::object(), session({"close"}), ""},
          {"browser_back", json::object(), {}, "unknown browser tool browser_back"},
          {"desktop_click", {{"ref", "@e1"}}, {}, "unknown browser tool desktop_click"},
      },
      browser_args);
}

// The text never becomes an argument: the command line is a fixed batch call and the fill itself
// is JSON on standard input, so "--help" cannot be read as an option. The ref is still trimmed,
// and the label is left out.
TEST(BrowserArgs, AFillTravelsAsDataOnTheProgramsInput) {
  const auto built = browser_args("browser_fill", {{"ref", " @e2 "}, {"text", "--help"}, {"label", "Search"}});
  ASSERT_TRUE(built.has_value()) << built.error();
  EXPECT_EQ(built->args, session({"batch", "--bail"}));
  ASSERT_TRUE(built->input.has_value());
  // Both sides are parsed first, so spacing in the generated JSON does not matter.
  EXPECT_EQ(json::parse(*built->input), json::parse(R"([["fill","@e2","--help"]])"));
}

// The order of checks shows where two fields are bad at once: app is judged before window_id and
// before keys. An optional field of the wrong type counts as absent, so window_id 7 is left out,
// but a blank string is an error. Typed text and values follow "--" and are not trimmed, which is
// why "  -n 1 " and even "" are accepted. The text of 5000 letters and two NULs is within the
// length limit and fails because of the NULs.
TEST(DesktopArgs, TurnsEachToolIntoItsCommandLineOrTheFirstFailingChecksText) {
  check(
      {
          {"desktop_status", json::object(), {"status"}, ""},
          {"desktop_list_apps", json::object(), {"list-apps"}, ""},
          {"desktop_snapshot", {{"app", " Text Editor "}}, {"snapshot", "--app", "Text Editor", "-i", "--compact"}, ""},
          {"desktop_snapshot", {{"app", "Files"}, {"window_id", "w2"}},
           {"snapshot", "--app", "Files", "-i", "--compact", "--window-id", "w2"}, ""},
          {"desktop_snapshot", {{"app", "Files"}, {"window_id", 7}}, {"snapshot", "--app", "Files", "-i", "--compact"}, ""},
          {"desktop_snapshot", {{"app", "Files"}, {"window_id", " "}}, {}, "window_id is required"},
          {"desktop_snapshot", {{"app", "Files"}, {"window_id", "-x"}}, {}, "window_id is not valid"},
          {"desktop_snapshot", {{"window_id", "-x"}}, {}, "app is required"},
          {"desktop_snapshot", {{"app", "--all"}}, {}, "app is not valid"},
          {"desktop_click", {{"ref", "@s8f3k2p9:e8"}, {"app", "-ignored"}}, {"click", "@s8f3k2p9:e8"}, ""},
          {"desktop_click", {{"ref", "@s8f3k2p9/e8"}}, {}, kRefText},
          {"desktop_type", {{"ref", "@s1:e2"}, {"text", ""}}, {"type", "@s1:e2", "--", ""}, ""},
          {"desktop_type", {{"ref", "@s1:e2"}, {"text", "  -n 1 "}}, {"type", "@s1:e2", "--", "  -n 1 "}, ""},
          {"desktop_type", {{"ref", "@s1:e2"}, {"text", std::string(10001, 'x')}}, {}, "text is not valid"},
          {"desktop_type", {{"ref", "@s1:e2"}, {"text", std::string(5000, 'x') + std::string(2, '\0')}}, {},
           "text is not valid"},
          {"desktop_type", {{"ref", "@s1:e2"}}, {}, "text is required"},
          {"desktop_type", {{"text", "x"}}, {}, "ref is required"},
          {"desktop_set_value", {{"ref", "@s1:e3"}, {"value", "42"}}, {"set-value", "@s1:e3", "--", "42"}, ""},
          {"desktop_set_value", {{"ref", "@s1:e3"}, {"value", 42}}, {}, "value is required"},
          {"desktop_press", {{"keys", "cmd+s"}, {"app", "Text Editor"}}, {"press", "--app", "Text Editor", "--", "cmd+s"}, ""},
          {"desktop_press", {{"keys", "return"}, {"app", 3}}, {"press", "--", "return"}, ""},
          {"desktop_press", {{"keys", "return"}, {"app", ""}}, {}, "app is required"},
          {"desktop_press", {{"app", "-x"}}, {}, "app is not valid"},
          {"desktop_press", {{"keys", "-r"}}, {}, "keys is not valid"},
          {"desktop_press", json::object(), {}, "keys is required"},
          {"desktop_launch", {{"app", "Calculator"}}, {"launch", "Calculator"}, ""},
          {"desktop_launch", {{"app", std::string(201, 'a')}}, {}, "app is not valid"},
          {"desktop_launch", {{"app", "a\xC2\x9F"}}, {}, "app is not valid"},
          {"desktop_screenshot", json::object(), {}, "unknown desktop tool desktop_screenshot"},
      },
      desktop_args);
}

// The first member says whether the run succeeded, the second is its text. Empty text turns into
// "done" after a success only; after a failure it stays empty.
TEST(BrowserResult, MapsTheRunToTheToolResult) {
  EXPECT_EQ(browser_result({true, ""}).value(), "done");
  EXPECT_EQ(browser_result({true, "Example Domain"}).value(), "Example Domain");
  EXPECT_EQ(browser_result({false, ""}).error(), "");
  // 399 letters and the two-byte é make 400 characters in 401 bytes. The expected cut keeps the é
  // whole and drops "tail", so the limit counts characters; a cut at 400 bytes would split the é.
  const std::string long_failure = std::string(399, 'x') + "\xC3\xA9" + "tail";
  EXPECT_EQ(browser_result({false, long_failure}).error(), std::string(399, 'x') + "\xC3\xA9");
}

// When the text is a JSON object, its own `ok` decides and the run's status is ignored: a failed
// run with {"ok":true} is "done", and a successful run with "ok":false is an error. Only the
// boolean true counts, not the string "true". Other valid JSON, such as [1,2] or "quoted", is an
// error even after a successful run. Text that is not JSON follows the run's status, is cut to 400
// characters on failure and, unlike a browser answer, stays empty when empty.
TEST(DesktopResult, MapsTheAnswerToTheToolResult) {
  // `ok` and `text` go in; `answered` tells whether `result` is the expected value or the expected
  // error.
  struct Case {
    bool ok;
    std::string text;
    bool answered;
    std::string result;
  };
  // Each hint starts with a space because it directly follows the period after the message, as in
  // "STALE_REF: M. The ref is out of date".
  const std::string stale = " The ref is out of date: call desktop_snapshot again.";
  // Two codes, PERMISSIONS and PERMISSION_DENIED, lead to this same hint.
  const std::string allow = " Allow Morvo AI under System Settings > Privacy & Security > Accessibility.";
  // The hint points at the details, which are therefore appended after it as JSON.
  const std::string several = " Several windows match: call desktop_snapshot again with a window_id from the details.";
  // Successful data comes back as compact JSON with its members in their original order, so "z"
  // stays before "a" and a string keeps its quotes. A code or message that is not a string is
  // replaced by ERROR and "the command failed".
  const std::vector<Case> cases = {
      {true, R"({"ok":true})", true, "done"},
      {false, R"({"ok":true})", true, "done"},
      {true, R"({"ok":true,"data":{"z":1,"a":[true,null]}})", true, R"({"z":1,"a":[true,null]})"},
      {true, R"({"ok":true,"data":"text"})", true, R"("text")"},
      {true, R"({"ok":true,"data":null})", true, "null"},
      {true, "plain words", true, "plain words"},
      {true, "", true, ""},
      {false, "plain words", false, "plain words"},
      {false, std::string(400, 'p') + "q", false, std::string(400, 'p')},
      {false, R"({"ok":false,"error":{"code":"STALE_REF","message":"M"}})", false, "STALE_REF: M." + stale},
      {false, R"({"ok":false,"error":{"code":"PERMISSIONS","message":"M"}})", false, "PERMISSIONS: M." + allow},
      {false, R"({"ok":false,"error":{"code":"PERMISSION_DENIED","message":"M"}})", false, "PERMISSION_DENIED: M." + allow},
      {false, R"({"ok":false,"error":{"code":"AMBIGUOUS_TARGET","message":"Two windows","details":{"windows":["w1","w2"]}}})",
       false, "AMBIGUOUS_TARGET: Two windows." + several + R"( {"windows":["w1","w2"]})"},
      {true, R"({"ok":false,"error":{"code":"ACCESSIBILITY_OFF","message":"Ends with a period.","details":null}})", false,
       "ACCESSIBILITY_OFF: Ends with a period.. null"},
      {false, R"({"ok":false})", false, "ERROR: the command failed."},
      {false, R"({"ok":"true","error":{"code":7,"message":["m"]}})", false, "ERROR: the command failed."},
      {false, R"({"error":"text"})", false, "ERROR: the command failed."},
      {false, R"([1,2])", false, "ERROR: the command failed."},
      {true, R"("quoted")", false, "ERROR: the command failed."},
  };
  for (const auto& c : cases) {
    const auto result = desktop_result(c.ok, c.text);
    ASSERT_EQ(result.has_value(), c.answered) << c.text;
    EXPECT_EQ(result ? *result : result.error(), c.result) << c.text;
  }
}

class AgentCalls : public morvo::testing::AgentStandIns {
 protected:
  // The rules serve both programs, so "snapshot" answers the browser's and the desktop's snapshot
  // alike. A run that fits no rule is expected to succeed without output, which the desktop side
  // reports as "" and the browser side as "done". A new text in the hostile list must not trigger
  // one of these rules, or its expected answer changes.
  static void SetUpTestSuite() {
    install("agent-calls", json::array({
                               {{"match", "snapshot"}, {"stdout", R"({"ok":true,"data":{"elements":[]}})"}},
                               {{"match", "@e9"}, {"stderr", "Unknown ref: e9\n"}, {"status", 1}},
                               {{"match", "close"}, {"status", 1}},
                               {{"matchInput", "@e7"}, {"stdout", "Done\n"}},
                           }));
  }

  // The prefix keeps a failure without text, "error: ", apart from a success without text, "".
  static std::string answer(const morvo::Result<std::string>& result) { return result ? *result : "error: " + result.error(); }

};

// An unknown tool name with a non-object input must give the input error, which proves the order
// of the two checks.
TEST_F(AgentCalls, RefusesAnInputThatIsNotAnObjectBeforeLookingAtTheTool) {
  // The array holds a valid browser_open input, so it is refused for its outer type and not for
  // its content.
  for (const json& input : {json::array({json::object({{"url", "https://example.org"}})}), json("text"), json(nullptr)}) {
    for (const std::string tool : {"browser_open", "unknown_tool"}) {
      EXPECT_EQ(answer(browser_call(tool, input, stand_ins())), "error: input must be an object") << tool;
    }
    for (const std::string tool : {"desktop_status", "unknown_tool"}) {
      EXPECT_EQ(answer(desktop_call(tool, input, stand_ins())), "error: input must be an object") << tool;
    }
  }
  EXPECT_EQ(answer(browser_call("browser_back", json::object(), stand_ins())), "error: unknown browser tool browser_back");
  EXPECT_EQ(answer(desktop_call("desktop_click", {{"ref", "x"}}, stand_ins())), "error: " + kRefText);
  // None of the refused calls above may have started a program, including the two whose input was
  // a proper object.
  EXPECT_TRUE(starts().empty());
}

TEST_F(AgentCalls, HostileTextsArriveUnchanged) {
  // The 10000 letters are the longest text the builders accept, one below the refused 10001, and
  // the empty text must still arrive as an argument of its own.
  const std::vector<std::string> texts = {
      "-n",
      "--help",
      "-- x",
      "say \"hi\" and 'bye'",
      "$(touch /tmp/morvo-agent-pwned) `id` ${HOME}",
      "line one\nline two\r\n\ttabbed",
      "\xF0\x9F\x98\x80 \xC3\xA9",
      std::string(10000, 'z'),
      "",
  };
  for (const auto& text : texts) {
    EXPECT_EQ(answer(desktop_call("desktop_type", {{"ref", "@s1:e2"}, {"text", text}}, stand_ins())), "") << text.substr(0, 40);
    EXPECT_EQ(answer(desktop_call("desktop_set_value", {{"ref", "@s1:e3"}, {"value", text}}, stand_ins())), "")
        << text.substr(0, 40);
    EXPECT_EQ(answer(browser_call("browser_fill", {{"ref", "@e2"}, {"text", text}}, stand_ins())), "done")
        << text.substr(0, 40);
  }
  const auto recorded = starts();
  // Nine texts through three tools give 27 runs. The check has to stop the test on a mismatch
  // because the loop indexes up to the last of them.
  ASSERT_EQ(recorded.size(), texts.size() * 3);
  // Runs are recorded in call order, so text i owns the entries 3i to 3i + 2; for i = 2 these are
  // 6, 7 and 8.
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(recorded[3 * i]["argv"], json::array({"type", "@s1:e2", "--", texts[i]}));
    EXPECT_EQ(recorded[3 * i + 1]["argv"], json::array({"set-value", "@s1:e3", "--", texts[i]}));
    // The command line is the same for each text; the text itself is found only in the input
    // checked next.
    EXPECT_EQ(recorded[3 * i + 2]["argv"], json::array({"--session", "morvo-ai", "batch", "--bail"}));
    EXPECT_EQ(json::parse(recorded[3 * i + 2]["input"].get<std::string>()), json::array({json::array({"fill", "@e2", texts[i]})}));
  }
  // The file would appear if a shell had expanded the $(touch ...) text. One left in /tmp from
  // elsewhere would also fail this line.
  EXPECT_FALSE(fs::exists("/tmp/morvo-agent-pwned"));
}

TEST_F(AgentCalls, MapsTheProgramsAnswers) {
  // The desktop side unwraps `data`, whereas the browser snapshot below gets the same output and
  // returns it whole.
  EXPECT_EQ(answer(desktop_call("desktop_snapshot", {{"app", "Files"}}, stand_ins())), R"({"elements":[]})");
  EXPECT_EQ(answer(desktop_call("desktop_status", json::object(), stand_ins())), "");
  // A failed run's message comes from its standard error, without the final line break.
  EXPECT_EQ(answer(browser_call("browser_click", {{"ref", "@e9"}}, stand_ins())), "error: Unknown ref: e9");
  EXPECT_EQ(answer(browser_call("browser_close", json::object(), stand_ins())), "error: ");
  EXPECT_EQ(answer(browser_call("browser_snapshot", json::object(), stand_ins())), R"({"ok":true,"data":{"elements":[]}})");
  // The ref @e7 travels in the batch input and not in the arguments, hence the rule on matchInput.
  EXPECT_EQ(answer(browser_call("browser_fill", {{"ref", "@e7"}, {"text", "x"}}, stand_ins())), "Done");
  EXPECT_EQ(answer(browser_call("browser_press", {{"key", "Enter"}}, stand_ins())), "done");
  // With no program to be found, the error carries the install instructions and nothing is
  // started.
  EXPECT_EQ(answer(desktop_call("desktop_status", json::object(), nothing_installed())),
            "error: agent-desktop is not installed. Install it with `npm install -g agent-desktop` or "
            "`brew install agent-desktop`.");
  const auto recorded = starts();
  // Eight calls were made but the last one found no program, so seven runs are recorded.
  ASSERT_EQ(recorded.size(), 7u);
  EXPECT_EQ(recorded[0]["argv"], json::array({"snapshot", "--app", "Files", "-i", "--compact"}));
  EXPECT_EQ(recorded[3]["argv"], json::array({"--session", "morvo-ai", "close"}));
  EXPECT_EQ(recorded[6]["argv"], json::array({"--session", "morvo-ai", "press", "Enter"}));
  // A command without input gets the null device, so a program that reads its standard input meets
  // the end at once and does not wait.
  EXPECT_EQ(recorded[6]["stdin"], "null-device");
}

}  // namespace
