// Decoding and cutting of the agent programs' answers: bad bytes become U+FFFD, cuts count characters.
#include "agents/agent_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace morvo::agents;

const std::string kFffd = "\xEF\xBF\xBD";

TEST(AgentText, DecodesValidTextUnchangedAndReplacesEachBadSubpartOnce) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"plain", "plain"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"a\xFF" "b", "a" + kFffd + "b"},
      {"\xC0\xAF", kFffd + kFffd},                       // overlong form: no well-formed start at all
      {"\xE2\x82", kFffd},                               // cut short at the end: one replacement
      {"\xE2\x82x", kFffd + "x"},                        // cut short before another character
      {"\xF0\x9F\x98", kFffd},
      {"\xED\xA0\x80", kFffd + kFffd + kFffd},           // a surrogate is not a character
      {"\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},  // beyond U+10FFFF
      {"\x80\x80", kFffd + kFffd},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_utf8(c.bytes), c.text) << testing::PrintToString(c.bytes);
}

TEST(AgentText, TrimsUnicodeWhiteSpaceAtBothEndsOnly) {
  EXPECT_EQ(trim(" \t\r\n a b \n"), "a b");
  EXPECT_EQ(trim("\xC2\xA0\xE3\x80\x80x\xE2\x80\xA8"), "x");
  EXPECT_EQ(trim("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");  // a zero-width space is not white space
  EXPECT_EQ(trim(" \n\t"), "");
  EXPECT_EQ(trim("\xC3\xA9"), "\xC3\xA9");
}

TEST(AgentText, CutsByCharactersNeverInsideOne) {
  const std::string accents = "\xC3\xA9\xC3\xA9\xC3\xA9";
  EXPECT_EQ(first_characters(accents, 2), "\xC3\xA9\xC3\xA9");
  EXPECT_EQ(first_characters(accents, 3), accents);
  EXPECT_EQ(first_characters(accents, 9), accents);
  EXPECT_EQ(first_characters("a\xF0\x9F\x98\x80" "b", 2), "a\xF0\x9F\x98\x80");
  EXPECT_EQ(first_characters("abc", 0), "");
  EXPECT_EQ(character_count("a\xF0\x9F\x98\x80\xC3\xA9"), 3u);
}

}  // namespace
