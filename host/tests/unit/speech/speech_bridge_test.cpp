// The two speech commands and the event callback, over the real speech class on fakes.
#include "fixtures/speech_fakes.hpp"
#include "dispatch/commands.hpp"
#include "speech/speech_bridge.hpp"
#include "speech/speech_entry.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace morvo::speech::testing {
namespace {

// Drives speech_start, speech_control and on_event through one registered session and checks what
// reaches the page's channel. The platform is a fake with a virtual clock: a start sends its
// voices before it returns, while the permission answers wait until the queue is advanced. The
// installed platform and the registered session outlive a single test, so TearDown stops the
// session and runs the leftover tasks. The first channel keeps its messages in order, so that
// tests can compare their kinds.
class RecordingChannel : public Channel {
 public:
  void send(const json& message) override { messages.push_back(message); }
  std::vector<std::string> kinds() const {
    std::vector<std::string> list;
    for (const auto& m : messages) list.push_back(m["kind"].get<std::string>());
    return list;
  }
  std::vector<json> messages;
};

// The page has gone: every send fails.
class ReleasedChannel : public Channel {
 public:
  // Counts before throwing, so a failed send still shows as an attempt.
  void send(const json&) override {
    ++attempts;
    throw std::runtime_error("channel released");
  }
  int attempts = 0;
};

class NoWindowApp : public HostApp {
 public:
  void emit(const std::string&, const json&) override {}
  // Runs the function inline, so work posted to the main thread is finished before the caller goes
  // on, with no event loop.
  void post_to_main(std::function<void()> fn) override { fn(); }
  std::filesystem::path app_data_dir() const override { return "/nonexistent"; }
  std::filesystem::path resource_dir() const override { return "/nonexistent"; }
};

class SpeechBridge : public ::testing::Test {
 protected:
  // The pointer is installed once for the suite; the function-local static behind it lives until
  // the program ends, so it stays valid across tests.
  static void SetUpTestSuite() { install_platform(&platform()); }
  static FakePlatform& platform() {
    static FakePlatform fake;
    return fake;
  }
  // Stop needs the id registered at this moment, as a stop for another session changes nothing.
  // Advancing 10 s afterwards runs tasks still queued on the shared platform, which could
  // otherwise fire in the next test.
  void TearDown() override {
    if (auto id = registered_session()) (void)speech_control(app, *id, "stop", "");
    platform().queue.advance(10s);
  }
  NoWindowApp app;
};

TEST_F(SpeechBridge, NulBytesAreRefusedWithTheirIndexAndChangeNothing) {
  auto channel = std::make_shared<RecordingChannel>();
  ASSERT_TRUE(speech_start(app, "running", "", channel).has_value());
  // Lets the permission answers arrive first; otherwise the listening message would come during
  // the later advance and change the count taken here.
  platform().queue.advance();
  std::size_t sent = channel->messages.size();
  struct Case {
    const char* name;
    std::function<Result<Unit>()> call;
    std::string expected;
  };
  using namespace std::string_literals;
  // The s suffix keeps the bytes after a nul, where a plain literal would be cut at it. Positions
  // count from 0: "running\0"s holds eight bytes with its nul at 7.
  const std::vector<Case> cases = {
      {"start session", [&] { return speech_start(app, "ab\0c"s, "", std::make_shared<RecordingChannel>()); },
       "nul byte found in provided data at position: 2"},
      {"start voice", [&] { return speech_start(app, "new", "\0voice"s, std::make_shared<RecordingChannel>()); },
       "nul byte found in provided data at position: 0"},
      {"control session", [&] { return speech_control(app, "running\0"s, "stop", ""); },
       "nul byte found in provided data at position: 7"},
      {"control action", [&] { return speech_control(app, "running", "st\0op"s, ""); },
       "nul byte found in provided data at position: 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = c.call();
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), c.expected);
    EXPECT_EQ(registered_session(), "running");
    EXPECT_EQ(MorvoSpeech::active_session() != nullptr, true);
  }
  platform().queue.advance(1s);
  EXPECT_EQ(channel->messages.size(), sent) << "no task ran";
}

TEST_F(SpeechBridge, NulsAreDroppedFromASpokenText) {
  auto channel = std::make_shared<RecordingChannel>();
  ASSERT_TRUE(speech_start(app, "talk", "", channel).has_value());
  using namespace std::string_literals;
  ASSERT_TRUE(speech_control(app, "talk", "speak", "He\0llo\0"s).has_value());
  ASSERT_FALSE(platform().synthesizers.empty());
  EXPECT_EQ(platform().synthesizers.back()->spoken.back(), "Hello");
}

TEST_F(SpeechBridge, ASecondStartTakesOverTheChannel) {
  auto a = std::make_shared<RecordingChannel>();
  auto b = std::make_shared<RecordingChannel>();
  ASSERT_TRUE(speech_start(app, "A", "", a).has_value());
  platform().queue.advance();
  EXPECT_EQ(a->kinds(), (std::vector<std::string>{"voices", "listening"}));
  ASSERT_TRUE(speech_start(app, "B", "", b).has_value());
  EXPECT_EQ(b->kinds(), std::vector<std::string>{"voices"}) << "B's voices come first, from inside the start";
  // Even if the class still reported for A, the bridge drops it.
  on_event("A", "partial", "late", 0);
  // Still the voices and listening from before the takeover; the late partial would have been a
  // third.
  EXPECT_EQ(a->messages.size(), 2u);
  // A stop for A while B is registered changes nothing.
  ASSERT_TRUE(speech_control(app, "A", "stop", "").has_value());
  EXPECT_EQ(registered_session(), "B");
  EXPECT_NE(MorvoSpeech::active_session(), nullptr);
  platform().queue.advance();
  EXPECT_EQ(b->kinds(), (std::vector<std::string>{"voices", "listening"}));
  ASSERT_TRUE(speech_control(app, "B", "stop", "").has_value());
  EXPECT_EQ(registered_session(), std::nullopt);
  EXPECT_EQ(MorvoSpeech::active_session(), nullptr);
}

TEST_F(SpeechBridge, EventsKeepKeyOrderANumericLevelAndRepairBadUtf8) {
  auto channel = std::make_shared<RecordingChannel>();
  ASSERT_TRUE(speech_start(app, "S", "", channel).has_value());
  on_event("S", "level", "", 0.25);
  // C3 must be followed by a continuation byte, so before the bracket it becomes one U+FFFD and
  // the bracket stays. ED A0 80 encodes a surrogate, which UTF-8 forbids, and each of its three
  // bytes is replaced. The valid é and the four-byte emoji pass unchanged.
  on_event("S", "partial", "caf\xC3\xA9 \xC3(\xED\xA0\x80)\xF0\x9F\x98\x80", 0);
  ASSERT_GE(channel->messages.size(), 3u);
  const json& level = channel->messages[channel->messages.size() - 2];
  // Alphabetical keys would put level before text, so the whole string is compared; 0.25 is exact
  // in binary and prints as written.
  EXPECT_EQ(level.dump(), R"({"kind":"level","text":"","level":0.25})");
  EXPECT_TRUE(level["level"].is_number());
  const json& partial = channel->messages.back();
  EXPECT_EQ(partial["text"].get<std::string>(), "caf\xC3\xA9 \xEF\xBF\xBD(\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD)\xF0\x9F\x98\x80");
  EXPECT_EQ(partial.begin().key(), "kind");
}

TEST_F(SpeechBridge, AReleasedChannelStillStartsTheClass) {
  auto channel = std::make_shared<ReleasedChannel>();
  ASSERT_TRUE(speech_start(app, "gone", "", channel).has_value());
  platform().queue.advance();
  EXPECT_NE(MorvoSpeech::active_session(), nullptr);
  EXPECT_EQ(registered_session(), "gone");
  EXPECT_GE(channel->attempts, 2) << "voices and listening were attempted and their failures ignored";
}

}  // namespace
}  // namespace morvo::speech::testing
