// The speech class on a virtual clock: end of utterance, levels, states and every error it reports.
#include "fixtures/speech_fakes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace morvo::speech::testing {
namespace {

using Kinds = std::vector<std::string>;

// Drives MorvoSpeech through fake platforms and checks the reports it makes, with time moved by
// hand. A start reports voices at once, and listening follows when the queue delivers the
// permission answers; partial texts then arm a silence timer, whose end stops capture and leaves a
// short wait for a final result before the transcript is reported. The active session and the
// reports are shared between tests, whereas each fixture has its own platform, so SetUp clears the
// reports and TearDown stops the session while its platform still exists.
class SpeechClass : public ::testing::Test {
 protected:
  void SetUp() override { reports().clear(); }
  void TearDown() override {
    // Stops by the session member, so a test that moves on to another id must update it: a stop
    // for any other id is ignored and would leave that session active for the next test.
    if (auto active = MorvoSpeech::active_session()) MorvoSpeech::control(session, "stop", "");
    platform.queue.advance(10s);
  }
  // Starts a session and lets the permission answers arrive.
  void start_listening(const std::string& voice = "") {
    MorvoSpeech::start(platform, session, voice, record_report);
    platform.queue.advance();
  }
  Kinds kinds_since(std::size_t from) {
    Kinds kinds = report_kinds();
    return Kinds(kinds.begin() + static_cast<std::ptrdiff_t>(from), kinds.end());
  }
  std::vector<std::string> texts_of(const std::string& kind) {
    std::vector<std::string> texts;
    for (const auto& report : reports()) {
      if (report.kind == kind) texts.push_back(report.text);
    }
    return texts;
  }
  FakeRecognizer& recognizer() { return *platform.recognizer; }

  FakePlatform platform;
  std::string session = "session-a";
};

TEST_F(SpeechClass, StartReportsVoicesFirstThenListensOnceBothPermissionsAnswer) {
  platform.installed_voices = {{"v1", "One", "en-US", VoiceQuality::Default}};
  MorvoSpeech::start(platform, session, "", record_report);
  EXPECT_EQ(report_kinds(), Kinds{"voices"});
  EXPECT_EQ(reports()[0].text, R"([{"id":"v1","name":"One","language":"en-US"}])");
  EXPECT_EQ(reports()[0].session, session);
  platform.queue.advance();
  EXPECT_EQ(report_kinds(), (Kinds{"voices", "listening"}));
  EXPECT_EQ(platform.input.running, 1);
  EXPECT_EQ(platform.recognizer_locales, std::vector<std::string>{"en-US"});
}

TEST_F(SpeechClass, SilenceAfterTheLastChangeEndsTheUtterance) {
  start_listening();
  recognizer().partial("Hello");
  platform.queue.advance(600ms);
  recognizer().partial("Hello");  // the same text again does not re-arm the timer
  // 600 + 499 = 1099 ms after the first Hello, one short of the 1100 ms limit. Had the repeat
  // re-armed the timer, the end would come at 1700 ms and the check after the next step would
  // fail.
  platform.queue.advance(499ms);
  EXPECT_FALSE(recognizer().requests.back()->ended);
  platform.queue.advance(1ms);  // 1.1 s after the first "Hello"
  EXPECT_TRUE(recognizer().requests.back()->ended);
  EXPECT_EQ(platform.input.running, 0) << "capture stops while finishing";
  // No final result comes in this test, so the 650 ms grace has to run out: still nothing at 649,
  // then the last partial becomes the transcript.
  platform.queue.advance(649ms);
  EXPECT_TRUE(texts_of("transcript").empty());
  platform.queue.advance(1ms);
  EXPECT_EQ(texts_of("transcript"), std::vector<std::string>{"Hello"});
  EXPECT_EQ(texts_of("partial"), std::vector<std::string>{"Hello"});
  EXPECT_TRUE(recognizer().tasks.back()->cancelled);
  // Idle after the transcript until the page asks again.
  platform.queue.advance(5s);
  EXPECT_EQ(recognizer().requests.size(), 1u);
}

TEST_F(SpeechClass, AChangedTextRearmsTheSilenceTimer) {
  start_listening();
  recognizer().partial("Hello");
  platform.queue.advance(1000ms);
  recognizer().partial("Hello there");
  // 2000 ms after the first text but 1000 ms after the changed one, so a timer left running from
  // the first would already have ended the audio.
  platform.queue.advance(1000ms);
  EXPECT_FALSE(recognizer().requests.back()->ended);
  platform.queue.advance(100ms);
  EXPECT_TRUE(recognizer().requests.back()->ended);
  platform.queue.advance(650ms);
  EXPECT_EQ(texts_of("transcript"), std::vector<std::string>{"Hello there"});
}

TEST_F(SpeechClass, AFinalResultWhileFinishingEndsTheTurnEarlyAndTheGraceTimerIsStale) {
  start_listening();
  recognizer().partial("Book a table");
  platform.queue.advance(1100ms);
  ASSERT_TRUE(recognizer().requests.back()->ended);
  recognizer().final_result("Book a table for two");
  // Well inside the 650 ms grace, so the transcript can only come from the final result.
  platform.queue.advance(100ms);
  EXPECT_EQ(texts_of("transcript"), std::vector<std::string>{"Book a table for two"});
  // The final text is reported as a partial too, without arming a timer while finishing.
  EXPECT_EQ(texts_of("partial"), (std::vector<std::string>{"Book a table", "Book a table for two"}));
  MorvoSpeech::control(session, "listen", "");
  ASSERT_EQ(recognizer().requests.size(), 2u);
  // 100 of the 650 ms have passed, so the old timer comes due 550 ms into this step.
  platform.queue.advance(1s);  // the old 650 ms timer fires into the new utterance and must do nothing
  EXPECT_EQ(texts_of("transcript").size(), 1u);
  EXPECT_FALSE(recognizer().requests.back()->ended);
}

TEST_F(SpeechClass, AFinalResultWithoutTextListensAgain) {
  start_listening();
  recognizer().final_result("");
  // No 250 ms pause here, unlike after a no-speech error: the new request is there as soon as the
  // queue has run.
  platform.queue.advance();
  EXPECT_EQ(recognizer().requests.size(), 2u);
  EXPECT_EQ(kinds_since(0), (Kinds{"voices", "listening", "listening"}));
}

TEST_F(SpeechClass, NoSpeechCyclesSilentlyAfter250Milliseconds) {
  start_listening();
  for (int cycle = 0; cycle < 3; ++cycle) {
    recognizer().error(kAssistantErrorDomain, kNoSpeechErrorCode, "No speech detected");
    platform.queue.advance(249ms);
    // Each cycle adds one request: in cycle 0 there is 1 up to 249 ms and a second at 250 ms.
    EXPECT_EQ(recognizer().requests.size(), static_cast<std::size_t>(cycle + 1));
    platform.queue.advance(1ms);
    EXPECT_EQ(recognizer().requests.size(), static_cast<std::size_t>(cycle + 2));
  }
  for (const auto& kind : report_kinds()) EXPECT_TRUE(kind == "voices" || kind == "listening") << kind;
}

TEST_F(SpeechClass, AnErrorAfterTextDeliversTheText) {
  start_listening();
  recognizer().partial("Remind me");
  recognizer().error("SomeDomain", 7, "The recogniser gave up.");
  platform.queue.advance();
  EXPECT_EQ(texts_of("transcript"), std::vector<std::string>{"Remind me"});
  EXPECT_TRUE(texts_of("error").empty());
  platform.queue.advance(3s);  // the silence timer armed by "Remind me" is stale
  EXPECT_EQ(texts_of("transcript").size(), 1u);
}

TEST_F(SpeechClass, MuteDiscardsUnmuteWaitsListenWhileBusyDoesNothing) {
  start_listening();
  MorvoSpeech::control(session, "listen", "");
  EXPECT_EQ(recognizer().requests.size(), 1u) << "listen while listening";
  recognizer().partial("Half a");
  platform.queue.advance(1100ms);
  MorvoSpeech::control(session, "listen", "");
  EXPECT_EQ(recognizer().requests.size(), 1u) << "listen while finishing";
  MorvoSpeech::control(session, "mute", "");
  // Longer than the 650 ms grace, so the timer that would have delivered "Half a" has had its
  // chance to fire.
  platform.queue.advance(2s);
  EXPECT_TRUE(texts_of("transcript").empty());
  EXPECT_TRUE(recognizer().tasks.back()->cancelled);
  MorvoSpeech::control(session, "listen", "");
  EXPECT_EQ(recognizer().requests.size(), 1u) << "listen while muted";
  MorvoSpeech::control(session, "unmute", "");
  platform.queue.advance(1s);
  EXPECT_EQ(recognizer().requests.size(), 1u) << "unmute alone does not listen";
  MorvoSpeech::control(session, "listen", "");
  EXPECT_EQ(recognizer().requests.size(), 2u);
  MorvoSpeech::control(session, "dance", "");  // unknown actions do nothing
  EXPECT_EQ(recognizer().requests.size(), 2u);
}

TEST_F(SpeechClass, ANewStartCutsSpeechAndTheOldSpokenNeverArrives) {
  start_listening();
  MorvoSpeech::control(session, "speak", "A long answer");
  ASSERT_EQ(platform.synthesizers.size(), 1u);
  auto first = platform.synthesizers[0];
  EXPECT_EQ(first->spoken, std::vector<std::string>{"A long answer"});
  MorvoSpeech::start(platform, "session-b", "", record_report);
  EXPECT_EQ(first->stops, 1);
  // Checked before the queue runs, while back() is still the old session's task. After the advance
  // the new session has started its own, and the check would look at the wrong one.
  EXPECT_TRUE(recognizer().tasks.back()->cancelled);
  platform.queue.advance();
  for (const auto& report : reports()) {
    if (report.kind == "spoken") ADD_FAILURE() << "spoken from " << report.session;
  }
  // Results and controls of the old session are dropped.
  MorvoSpeech::control(session, "speak", "ignored");
  EXPECT_EQ(first->spoken.size(), 1u);
  // TearDown stops whichever id this member holds, so it has to follow the takeover.
  session = "session-b";
  MorvoSpeech::control(session, "speak", "Next");
  platform.synthesizers.back()->finish_all();
  platform.queue.advance();
  EXPECT_EQ(reports().back().kind, "spoken");
  EXPECT_EQ(reports().back().session, "session-b");
}

TEST_F(SpeechClass, SpeakingQueuesWithTheChosenVoiceAndDoesNotStopListening) {
  platform.installed_voices = {{"ja", "Kyoko", "ja-JP", VoiceQuality::Default}};
  start_listening("ja");
  MorvoSpeech::control(session, "speak", "One");
  MorvoSpeech::control(session, "speak", "Two");
  auto synthesizer = platform.synthesizers.at(0);
  EXPECT_EQ(synthesizer->spoken, (std::vector<std::string>{"One", "Two"}));
  EXPECT_EQ(synthesizer->voices, (std::vector<std::string>{"ja", "ja"}));
  EXPECT_EQ(platform.input.running, 1);
  synthesizer->finish_all();
  platform.queue.advance();
  EXPECT_EQ(texts_of("spoken").size(), 2u);
}

TEST_F(SpeechClass, StopEndsTheSessionAndAStopForAnotherSessionIsIgnored) {
  start_listening();
  MorvoSpeech::control("someone-else", "stop", "");
  EXPECT_NE(MorvoSpeech::active_session(), nullptr);
  recognizer().partial("Still here");
  // Delivers the partial before the count below is taken, so that only something reported after
  // the stop could change it.
  platform.queue.advance();
  MorvoSpeech::control(session, "stop", "");
  EXPECT_EQ(MorvoSpeech::active_session(), nullptr);
  EXPECT_EQ(platform.input.running, 0);
  std::size_t before = reports().size();
  recognizer().partial("Too late");
  platform.queue.advance(5s);
  EXPECT_EQ(reports().size(), before);
}

// One way for listening to fail: arrange alters a fresh platform before the start, and expected is
// the full text of the error report.
struct ErrorCase {
  const char* name;
  std::function<void(FakePlatform&)> arrange;
  std::string expected;
};

TEST_F(SpeechClass, EveryErrorTextLeavesTheObjectIdleAndActive) {
  const std::vector<ErrorCase> cases = {
      {"speech refused", [](FakePlatform& p) { p.speech_granted = false; },
       "Allow Speech Recognition for Morvo AI in System Settings → Privacy & Security."},
      {"no recogniser for the language", [](FakePlatform& p) { p.recognizer_supported = false; },
       "On-device speech recognition is unavailable for your Mac’s current language."},
      {"microphone refused", [](FakePlatform& p) { p.microphone_granted = false; },
       "Allow Microphone access for Morvo AI in System Settings → Privacy & Security."},
      {"recogniser busy", [](FakePlatform& p) { p.recognizer->is_available = false; },
       "Apple speech recognition is currently unavailable."},
      {"0 Hz input", [](FakePlatform& p) { p.input.format = AudioFormat{0, 1}; }, "No microphone is available."},
      {"0 channels", [](FakePlatform& p) { p.input.format = AudioFormat{44100, 0}; }, "No microphone is available."},
      {"input with its own reason", [](FakePlatform& p) { p.input.format = std::unexpected(std::string("No microphone is available.")); },
       "No microphone is available."},
      {"start fails with a description", [](FakePlatform& p) { p.input.start_result = std::unexpected(std::string("Device busy")); },
       "Device busy"},
      {"start fails without one", [](FakePlatform& p) { p.input.start_result = std::unexpected(std::string()); },
       "Couldn’t start the microphone."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform local;
    c.arrange(local);
    reports().clear();
    MorvoSpeech::start(local, "s", "", record_report);
    // A full second, so that a restart or a second error would show in the count of two.
    local.queue.advance(1s);
    ASSERT_FALSE(reports().empty());
    EXPECT_EQ(reports().back().kind, "error");
    EXPECT_EQ(reports().back().text, c.expected);
    EXPECT_EQ(report_kinds().size(), 2u) << "voices, then only the error";
    EXPECT_NE(MorvoSpeech::active_session(), nullptr);
    EXPECT_EQ(local.input.running, 0);
    // An error leaves the session active, so it is stopped here, before local goes out of scope.
    MorvoSpeech::control("s", "stop", "");
  }
}

TEST_F(SpeechClass, ARecognitionErrorWithoutTextReportsItsDescription) {
  start_listening();
  recognizer().error("SomeDomain", 3, "The audio could not be read.");
  // Four times the 250 ms after which a no-speech error listens again.
  platform.queue.advance(1s);
  EXPECT_EQ(texts_of("error"), std::vector<std::string>{"The audio could not be read."});
  EXPECT_EQ(recognizer().requests.size(), 1u) << "no restart after other errors";
}

// Fills `frames` interleaved frames whose first channel has the given RMS (a square wave).
std::vector<float> square_wave(std::uint32_t frames, std::uint32_t channels, float rms) {
  // The other channels hold 0.9, so a level that mixed them in would be far off: with 0.05 in the
  // first of two, the joint RMS is about 0.64 and the level would be capped at 1 instead of 0.4.
  std::vector<float> samples(static_cast<std::size_t>(frames) * channels, 0.9f);
  // Each sample is plus or minus rms, so its square is constant and the RMS is that same value.
  for (std::uint32_t i = 0; i < frames; ++i) samples[static_cast<std::size_t>(i) * channels] = (i % 2 ? rms : -rms);
  return samples;
}

// A run of buffers of kTapFrames frames each. The expected number of levels depends on the sample
// rate and on the frame count starting again after a report: at 48 kHz, 10 buffers hold 20480
// frames, and one report per two buffers gives 5, while carrying the surplus over 2400 forward
// would give 8.
struct LevelCase {
  const char* name;
  AudioFormat format;
  float rms;
  int buffers;
  std::size_t expected_levels;
};

TEST_F(SpeechClass, LevelsFollowTheFormulaAtTheirCadence) {
  const std::vector<LevelCase> cases = {
      // 48 kHz: a level per 2400 frames, so every second 2048-frame buffer.
      {"48 kHz stereo", {48000, 2}, 0.05f, 10, 5},
      // 16 kHz: 800 frames, so every buffer; a loud input is capped at 1.
      {"16 kHz mono", {16000, 1}, 0.3f, 4, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform local;
    local.input.format = c.format;
    reports().clear();
    MorvoSpeech::start(local, "s", "", record_report);
    local.queue.advance();
    auto samples = square_wave(kTapFrames, c.format.channels, c.rms);
    // Calls the tap directly, in place of a running input; the levels it gives rise to are
    // collected after the advance that follows.
    for (int i = 0; i < c.buffers; ++i) local.input.tap(AudioBuffer{samples.data(), kTapFrames, c.format.channels});
    local.queue.advance();
    std::vector<double> levels;
    for (const auto& report : reports()) {
      if (report.kind == "level") levels.push_back(report.level);
    }
    EXPECT_EQ(levels.size(), c.expected_levels);
    // 0.05 gives 8 × 0.05 = 0.4, and 0.3 gives 2.4, which the cap brings to 1. The tolerance
    // covers the float arithmetic.
    for (double level : levels) EXPECT_NEAR(level, std::min(8.0 * c.rms, 1.0), 1e-6);
    // Recognition gets every buffer, whether or not it led to a level: 10 × 2048 = 20480 frames in
    // the first case.
    EXPECT_EQ(local.recognizer->requests.back()->frames, static_cast<std::uint64_t>(c.buffers) * kTapFrames);
    MorvoSpeech::control("s", "stop", "");
  }
}

TEST_F(SpeechClass, NoLevelWhileFinishingOrForAnEarlierUtterance) {
  // At 16 kHz one 2048-frame buffer passes the 800 frames needed for a level. At 48 kHz it would
  // fall short of 2400, and the test would pass without proving anything.
  platform.input.format = AudioFormat{16000, 1};
  start_listening();
  auto old_tap = platform.input.tap;
  auto samples = square_wave(kTapFrames, 1, 0.1f);
  recognizer().partial("Hi");
  platform.queue.advance(1100ms);  // finishing: the tap is removed, but a level already posted is dropped
  old_tap(AudioBuffer{samples.data(), kTapFrames, 1});
  platform.queue.advance();
  for (const auto& kind : report_kinds()) EXPECT_NE(kind, "level");
}

}  // namespace
}  // namespace morvo::speech::testing
