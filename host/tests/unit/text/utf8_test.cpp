// Checking and repairing UTF-8: valid text passes unchanged; what is not valid becomes U+FFFD, once for each
// maximal ill-formed subpart or once for each byte.
#include "text/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using morvo::utf8::Replace;

const std::string kFffd = "\xEF\xBF\xBD";

struct Case {
  std::string bytes;
  std::string each_subpart;
  std::string each_byte;
};

TEST(Utf8, RepairsEachIllFormedStretchByEitherRule) {
  const std::vector<Case> cases = {
      {"plain", "plain", "plain"},
      {"", "", ""},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {std::string("a\0b", 3), std::string("a\0b", 3), std::string("a\0b", 3)},
      {"\xFF", kFffd, kFffd},
      {"a\xFF" "b", "a" + kFffd + "b", "a" + kFffd + "b"},
      {"\xC0\xAF", kFffd + kFffd, kFffd + kFffd},                     // overlong: no well-formed start at all
      {"\xE0\x80\x80", kFffd + kFffd + kFffd, kFffd + kFffd + kFffd},  // overlong three-byte form
      {"a\xE2\x82", "a" + kFffd, "a" + kFffd + kFffd},                // cut short at the end
      {"\xE2\x82x", kFffd + "x", kFffd + kFffd + "x"},                // cut short before another character
      {"\xF0\x9F\x98", kFffd, kFffd + kFffd + kFffd},
      {"\xED\xA0\x80", kFffd + kFffd + kFffd, kFffd + kFffd + kFffd},  // a surrogate is not a character
      {"\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd, kFffd + kFffd + kFffd + kFffd},  // beyond U+10FFFF
      {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},   // U+10FFFF itself
      {"\x80\x80", kFffd + kFffd, kFffd + kFffd},
      {"\xF5\x80", kFffd + kFffd, kFffd + kFffd},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(morvo::utf8::repair(c.bytes), c.each_subpart) << testing::PrintToString(c.bytes);
    EXPECT_EQ(morvo::utf8::repair(c.bytes, Replace::EachByte), c.each_byte) << testing::PrintToString(c.bytes);
  }
}

TEST(Utf8, SequenceAtTellsTheLengthOrTheLongestWellFormedStart) {
  struct Step {
    std::string bytes;
    std::size_t at;
    std::size_t length;
    std::size_t prefix;
  };
  const std::vector<Step> steps = {
      {"a", 0, 1, 1},
      {"x\xE2\x82\xAC", 1, 3, 1},
      {"\xE2\x82", 0, 0, 2},
      {"\xF0\x9F\x98", 0, 0, 3},
      {"\xF0\x9F\x98\x80", 0, 4, 1},
      {"\xED\xA0\x80", 0, 0, 1},
      {"\xC2", 0, 0, 1},
      {"ab", 2, 0, 1},  // past the end: nothing starts there
  };
  for (const auto& s : steps) {
    std::size_t prefix = 99;
    EXPECT_EQ(morvo::utf8::sequence_at(s.bytes, s.at, prefix), s.length) << testing::PrintToString(s.bytes) << " at " << s.at;
    if (s.length == 0) {
      EXPECT_EQ(prefix, s.prefix) << testing::PrintToString(s.bytes) << " at " << s.at;
    }
  }
}

}  // namespace
