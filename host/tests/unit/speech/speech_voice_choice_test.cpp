// Which voice speaks, as a table of installed voices, requests and locales.
#include "speech/voice_choice.hpp"

#include <gtest/gtest.h>

namespace morvo::speech {
namespace {

// Feeds tables of input to choose_voice and parse_locale and compares what comes back. The first
// table gives installed voices, a requested id and a locale, and expects the id of one voice or
// none. The second expects a locale's language, script and country, the parts by which the first
// table's voices are matched.
constexpr auto D = VoiceQuality::Default;
constexpr auto E = VoiceQuality::Enhanced;
constexpr auto P = VoiceQuality::Premium;

struct ChoiceCase {
  const char* name;
  std::vector<Voice> voices;
  std::string requested;
  std::string locale;
  std::string expected;  // empty: no voice, the default speaks
};

TEST(VoiceChoice, Table) {
  // Quality is weighed before country: for en-US, the premium gb-p beats the enhanced us-e in the
  // first row. With equal quality the country decides, and if that ties too the earlier voice
  // stays, so the order of voices within a row matters.
  const std::vector<ChoiceCase> cases = {
      {"premium beats enhanced across countries", {{"gb-p", "GB", "en-GB", P}, {"us-e", "US", "en-US", E}}, "", "en-US", "gb-p"},
      {"equal quality: the country wins over an earlier voice", {{"gb-e", "GB", "en-GB", E}, {"us-e", "US", "en-US", E}}, "", "en-US", "us-e"},
      {"equal quality, both of the country: the earlier stays", {{"us-1", "A", "en-US", E}, {"us-2", "B", "en-US", E}}, "", "en-US", "us-1"},
      {"equal quality, neither of the country: the earlier stays", {{"gb-e", "GB", "en-GB", E}, {"au-e", "AU", "en-AU", E}}, "", "en-US", "gb-e"},
      {"a requested default voice in another language is used", {{"us-p", "US", "en-US", P}, {"fr-d", "Thomas", "fr-FR", D}}, "fr-d", "en-US", "fr-d"},
      {"an unknown request falls back to the choice", {{"us-e", "US", "en-US", E}}, "missing", "en-US", "us-e"},
      {"the empty request matches no voice", {{"", "Nameless", "fr-FR", D}, {"us-e", "US", "en-US", E}}, "", "en-US", "us-e"},
      {"default quality is never chosen on its own", {{"us-d", "US", "en-US", D}}, "", "en-US", ""},
      {"another language is never chosen on its own", {{"de-p", "DE", "de-DE", P}}, "", "en-US", ""},
      {"scripts must agree when both carry one", {{"hans", "Hans", "zh-Hans-CN", P}, {"hant", "Hant", "zh-Hant-TW", E}}, "", "zh-Hant-TW", "hant"},
      {"a voice without a script is a candidate", {{"zh", "Plain", "zh-CN", E}}, "", "zh-Hant-TW", "zh"},
      {"a POSIX locale reads like a tag", {{"gb-e", "GB", "en-GB", E}, {"us-e", "US", "en-US", E}}, "", "en_US.UTF-8", "us-e"},
      {"no locale: nothing matches", {{"us-e", "US", "en-US", E}}, "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto chosen = choose_voice(c.voices, c.requested, c.locale);
    // No voice reads as "" here, and so would a voice with an empty id. The nameless row therefore
    // expects us-e, which fails if the empty request picks the nameless voice.
    EXPECT_EQ(chosen ? chosen->id : "", c.expected);
    if (!c.expected.empty()) EXPECT_TRUE(chosen.has_value());
  }
}

TEST(VoiceChoice, LocaleParts) {
  struct Case {
    std::string tag, language, script, country;
  };
  // Case is normalised and the tail dropped: "en_gb.UTF-8" gives en and GB, and "C" gives the
  // language c. The modifier in "sr_RS@latin" does not become a script.
  const std::vector<Case> cases = {
      {"en-US", "en", "", "US"},        {"en_gb.UTF-8", "en", "", "GB"}, {"zh-Hant-TW", "zh", "Hant", "TW"},
      {"sr_RS@latin", "sr", "", "RS"},  {"es-419", "es", "", "419"},     {"C", "c", "", ""},
      {"de", "de", "", ""},             {"", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    auto parts = parse_locale(c.tag);
    EXPECT_EQ(parts.language, c.language);
    EXPECT_EQ(parts.script, c.script);
    EXPECT_EQ(parts.country, c.country);
  }
}

}  // namespace
}  // namespace morvo::speech
