// The desktop agent's parts that need no desktop: key combinations, refs, the printed answer, window choice.
#include "answer.hpp"
#include "apps.hpp"
#include "keys.hpp"
#include "snapshot_store.hpp"

#include <X11/keysym.h>
#include <gtest/gtest.h>

namespace {

using namespace agent_desktop;

// A combination is modifiers joined by "+" and then one key. Named keys are read in either case
// and with spaces around them, cmd and ctrl both become XK_Control_L, and delete is the Mac key
// that erases backwards, so forwarddelete is the one that gives XK_Delete. In "ctrl++" the last
// plus is the key itself, not a separator.
TEST(AgentDesktopKeys, ReadsMacStyleCombinationsWithCmdAsControl) {
  const struct {
    std::string keys;
    std::vector<unsigned long> modifiers;
    unsigned long key;
  } cases[] = {
      {"return", {}, XK_Return},
      {"Enter", {}, XK_Return},
      {"cmd+s", {XK_Control_L}, 's'},
      {"Command+Shift+T", {XK_Control_L, XK_Shift_L}, 'T'},
      {"option+delete", {XK_Alt_L}, XK_BackSpace},
      {"forwarddelete", {}, XK_Delete},
      {"ctrl+f12", {XK_Control_L}, XK_F12},
      {"ctrl++", {XK_Control_L}, '+'},
      {"+", {}, '+'},
      {"super+space", {XK_Super_L}, XK_space},
      {"KP_Enter", {}, XK_KP_Enter},
      {" esc ", {}, XK_Escape},
  };
  for (const auto& c : cases) {
    const auto combo = parse_keys(c.keys);
    // This must stop the test on failure, because the lines below read the value. The error text
    // is only evaluated when the check fails, which is when there is an error to read.
    ASSERT_TRUE(combo.has_value()) << c.keys << ": " << combo.error().message;
    EXPECT_EQ(combo->modifiers, c.modifiers) << c.keys;
    EXPECT_EQ(combo->key, c.key) << c.keys;
  }
}

TEST(AgentDesktopKeys, RefusesUnknownKeysAndModifiers) {
  // "s+cmd" has the modifier in the key's place, "cmd+" names no key, and f25 is refused although
  // f12 is read.
  for (const std::string keys : {"", "  ", "hyper+x", "s+cmd", "notakey", "f25", "cmd+"}) {
    const auto combo = parse_keys(keys);
    ASSERT_FALSE(combo.has_value()) << keys;
    EXPECT_EQ(combo.error().code, "INVALID_KEYS") << keys;
  }
}

TEST(AgentDesktopRefs, ReadsOnlyRefsOfTheSnapshotShape) {
  const auto ref = parse_ref("@s8f3k2p9:e8");
  ASSERT_TRUE(ref.has_value());
  EXPECT_EQ(ref->snapshot, "s8f3k2p9");
  EXPECT_EQ(ref->element, 8u);
  EXPECT_EQ(format_ref("s8f3k2p9", 8), "@s8f3k2p9:e8");
  // Elements count from 1, so e0 is refused, and the snapshot part takes neither capitals nor path
  // characters. Anything left over after the number, or a number as large as 9999999, spoils the
  // whole ref.
  for (const std::string bad : {"@e3", "@s8f3k2p9:e0", "@s8f3k2p9:x1", "@../../x:e1", "@S8F3K2P9:e1", "s8f3k2p9:e1",
                                "@s8f3k2p9:e", "@s8f3k2p9:e1x", "@s8f3k2p9:e9999999"}) {
    const auto parsed = parse_ref(bad);
    ASSERT_FALSE(parsed.has_value()) << bad;
    EXPECT_EQ(parsed.error().code, "INVALID_REF") << bad;
  }
  // Ids are made fresh on each run, so this ties the maker to the reader: an id the parser refused
  // would make every ref of that snapshot useless.
  const std::string id = new_snapshot_id();
  EXPECT_TRUE(parse_ref(format_ref(id, 1)).has_value()) << id;
}

// The text is compared byte for byte, so the order of the keys counts here. A null answer leaves
// "data" out instead of printing it as null.
TEST(AgentDesktopAnswer, PrintsOneObjectWithDataOrError) {
  EXPECT_EQ(answer_text(json{{"apps", json::array()}}), R"({"data":{"apps":[]},"ok":true})");
  EXPECT_EQ(answer_text(json(nullptr)), R"({"ok":true})");
  EXPECT_EQ(answer_text(fail("STALE_REF", "gone")), R"({"error":{"code":"STALE_REF","message":"gone"},"ok":false})");
  EXPECT_EQ(answer_text(fail("AMBIGUOUS_TARGET", "two", json{{"windows", {1}}})),
            R"({"error":{"code":"AMBIGUOUS_TARGET","details":{"windows":[1]},"message":"two"},"ok":false})");
  // A name with bad UTF-8 from another app is replaced, not fatal.
  EXPECT_EQ(answer_text(json{{"name", "a\xFF"}}), "{\"data\":{\"name\":\"a\xEF\xBF\xBD\"},\"ok\":true}");
}

TEST(AgentDesktopWindows, TheOnlyWindowOrTheOneNamedElseAmbiguous) {
  // Windows without an accessible behind them: only their ids and titles are looked at.
  const auto windows = [](std::vector<std::pair<std::string, std::string>> listed) {
    std::vector<Window> out;
    for (auto& [id, title] : listed) out.push_back(Window{Node(), 0, id, title, "App", 1});
    return out;
  };
  EXPECT_EQ(choose_window("App", windows({{"1-2", "Main"}}), "")->title, "Main");
  EXPECT_EQ(choose_window("App", {}, "").error().code, "WINDOW_NOT_FOUND");
  // A named window that is missing is an error even when just one window exists; the only window
  // is not taken in its place.
  EXPECT_EQ(choose_window("App", windows({{"1-2", "Main"}}), "7-7").error().code, "WINDOW_NOT_FOUND");

  const auto ambiguous = choose_window("App", windows({{"1-2", "Main"}, {"1-9", "Other"}}), "");
  ASSERT_FALSE(ambiguous.has_value());
  EXPECT_EQ(ambiguous.error().code, "AMBIGUOUS_TARGET");
  // The details carry the id of each candidate, so a caller can repeat the call with one of them,
  // as the last check does with "1-9".
  EXPECT_EQ(ambiguous.error().details, (json{{"windows", {{{"window_id", "1-2"}, {"title", "Main"}},
                                                          {{"window_id", "1-9"}, {"title", "Other"}}}}}));
  EXPECT_EQ(choose_window("App", windows({{"1-2", "Main"}, {"1-9", "Other"}}), "1-9")->title, "Other");
}

}  // namespace
