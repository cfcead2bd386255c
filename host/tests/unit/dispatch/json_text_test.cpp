/*
 * Compares json_text with the JSON library's own dump on hand-picked strings and on random bytes,
 * then checks one nested object against a fixed literal. In the first two tests library() supplies
 * the expected text, so any difference in escaping or in replacing broken bytes shows up as
 * unequal strings.
 */
#include "dispatch/json_text.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

using morvo::json;
using morvo::json_text;

namespace {

// Indent -1 gives the compact form, false leaves valid UTF-8 unescaped, and replace substitutes
// U+FFFD where the default handler would throw on a broken byte.
std::string library(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

// The page reads whatever the library would have written: every escape, every broken byte replaced the same.
TEST(JsonText, WritesWhatTheLibraryWrites) {
  const std::string cases[] = {
      "",
      "plain text",
      "quote \" backslash \\ slash /",
      std::string("controls \x01\x08\x09\x0a\x0c\x0d\x1f and nul ") + '\0' + " end",
      "delete \x7f stays",
      "two bytes \xc3\xa9, three \xe2\x82\xac, four \xf0\x9f\x98\x80",
      "lone continuation \x80 here",
      "cut short \xe2\x82",
      "overlong \xc0\xaf and \xe0\x80\xaf",
      "surrogate \xed\xa0\x80 half",
      "past the last code point \xf4\x90\x80\x80",
      "edges \xed\x9f\xbf \xef\xbf\xbf \xf4\x8f\xbf\xbf \xf0\x90\x80\x80",
      "\xff\xfe bytes never in UTF-8",
  };
  for (const auto& text : cases) {
    // Each text serves as key and as value, since both have to be escaped, beside numbers, null
    // and a boolean.
    const json value{{"ok", true}, {"value", {{text, text}, {"list", {text, 1, 2.5, -3, nullptr, false}}}}};
    EXPECT_EQ(json_text(value), library(value)) << text;
  }
}

TEST(JsonText, MatchesTheLibraryOnRandomBytes) {
  // A fixed seed repeats the same strings on every run, so a reported round can be reproduced.
  std::mt19937 random(7);
  // Mostly ASCII with the characters that need escapes, and UTF-8 lead and continuation bytes mixed in.
  const std::string alphabet = std::string("ab \"\\\n\t\x01\x1f\x7f") + "\x80\xbf\xc2\xc3\xdf\xe0\xe2\xed\xef\xf0\xf4\xf5\xff\xa0\x9f\x90\x8f";
  for (int round = 0; round < 20000; ++round) {
    std::string text(random() % 12, ' ');
    for (auto& c : text) c = alphabet[random() % alphabet.size()];
    const json value{{text, {text}}};
    ASSERT_EQ(json_text(value), library(value)) << round;
  }
}

TEST(JsonText, KeepsMembersInTheirOrder) {
  json value = json::object();
  value["zeta"] = 1;
  value["alpha"] = {{"y", 2}, {"b", "x"}};
  value["empty"] = json::object();
  value["none"] = json::array();
  EXPECT_EQ(json_text(value), R"({"zeta":1,"alpha":{"y":2,"b":"x"},"empty":{},"none":[]})");
}
