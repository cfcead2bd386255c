// Trimming and cutting of the agent programs' answers: cuts count characters.
#include "agents/agent_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace morvo::agents;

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
