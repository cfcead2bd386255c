// Reading a call's JSON text: nesting is bounded while reading, so no later step walks a value deep
// enough to exhaust the stack.
#include "dispatch/call_json.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using morvo::kMaxCallNesting;
using morvo::parse_call_json;

// Wraps inner in the given number of open and close pairs: nested(2, "[", "]") gives "[[1]]".
std::string nested(int levels, const std::string& open, const std::string& close, const std::string& inner = "1") {
  std::string text;
  for (int i = 0; i < levels; ++i) text += open;
  text += inner;
  for (int i = 0; i < levels; ++i) text += close;
  return text;
}

// The number is written out here while the cases count from kMaxCallNesting, so the two have to
// stay in step.
const std::string kTooDeep = "call refused: its JSON is nested deeper than 256 levels";

TEST(CallJson, NestingUpToTheBoundIsReadAndBeyondItRefused) {
  struct Case {
    std::string what;
    std::string text;
    bool accepted;
  };
  // The call object is itself one level, so args may nest kMaxCallNesting - 1 arrays and one more
  // is refused. Text left open is refused for its depth rather than as broken JSON, which shows
  // that the bound applies before the end of the text is reached.
  const std::vector<Case> cases = {
      {"arrays at the bound", nested(kMaxCallNesting, "[", "]"), true},
      {"arrays one past the bound", nested(kMaxCallNesting + 1, "[", "]"), false},
      {"objects at the bound", nested(kMaxCallNesting, "{\"a\":", "}"), true},
      {"objects one past the bound", nested(kMaxCallNesting + 1, "{\"a\":", "}"), false},
      {"a call whose args reach the bound", "{\"id\":1,\"cmd\":\"x\",\"args\":" + nested(kMaxCallNesting - 1, "[", "]") + "}",
       true},
      {"a call whose args go past it", "{\"id\":1,\"cmd\":\"x\",\"args\":" + nested(kMaxCallNesting, "[", "]") + "}", false},
      {"a call whose id nests 45,000 levels", "{\"id\":" + nested(45'000, "[", "]") + ",\"cmd\":\"x\"}", false},
      {"45,000 levels left open", std::string(45'000, '['), false},
      {"brackets inside a string do not count", "[\"" + std::string(10'000, '[') + "\"]", true},
  };
  for (const auto& c : cases) {
    auto parsed = parse_call_json(c.text);
    EXPECT_EQ(parsed.has_value(), c.accepted) << c.what;
    if (!c.accepted && !parsed) {
      EXPECT_EQ(parsed.error(), kTooDeep) << c.what;
    }
  }
}

TEST(CallJson, TheValueReadIsWholeAndBrokenTextIsRefused) {
  auto call = parse_call_json(R"({"id":7,"cmd":"open_url","args":{"url":"https://a/","deep":[[{"k":[1,2]}]]}})");
  ASSERT_TRUE(call.has_value()) << call.error();
  // The keys come back as id, cmd, args, which is not alphabetical order, so the parsed value has
  // to keep the order in which keys were written.
  EXPECT_EQ(call->dump(), R"({"id":7,"cmd":"open_url","args":{"url":"https://a/","deep":[[{"k":[1,2]}]]}})");

  for (const std::string text : {"", "{", "{\"id\":1,}", "[1,2", "nope"}) {
    auto parsed = parse_call_json(text);
    ASSERT_FALSE(parsed.has_value()) << text;
    // Empty text gets the same answer as broken text, and the parser's own message does not reach
    // the caller.
    EXPECT_EQ(parsed.error(), "call refused: it is not valid JSON") << text;
  }
}

}  // namespace
