// Speaks through the real espeak-ng synthesiser into memory. The engine keeps the voice it last set, so a
// speak that asks for another voice must still sound like that voice, and a return to the first voice
// like the first.
#include "speech/espeak_synthesizer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace morvo::speech;

namespace {

struct Recording : SampleSink {
  explicit Recording(std::vector<short>* out) : out_(out) {}
  void write(const short* samples, std::size_t count) override { out_->insert(out_->end(), samples, samples + count); }
  void flush() override {}
  void drain(const std::atomic<bool>&) override {}
  std::vector<short>* out_;
};

std::optional<Voice> voice_named(const std::string& id) {
  for (const auto& voice : espeak_voices())
    if (voice.id == id) return voice;
  return std::nullopt;
}

}  // namespace

TEST(SpeechSynthesisVoices, EachSpeakSoundsInTheVoiceItAskedFor) {
  auto english = voice_named("gmw/en-US");
  auto german = voice_named("gmw/de");
  ASSERT_TRUE(english && german) << "espeak-ng's en-US and de voices are installed with it";
  std::vector<short> heard;
  auto synthesizer = make_espeak_synthesizer("en_US.UTF-8", [&heard](int) { return std::make_unique<Recording>(&heard); });
  auto speak = [&](const std::optional<Voice>& voice) {
    heard.clear();
    std::promise<void> done;
    synthesizer->speak("Seven bright lanterns", voice, [&done] { done.set_value(); });
    done.get_future().get();
    return heard;
  };
  auto first = speak(english);
  auto other = speak(german);
  auto again = speak(english);
  ASSERT_FALSE(first.empty());
  // The same voice speaks the same words in as many samples give or take a chunk boundary; the German
  // voice takes several percent fewer.
  auto apart = [&first](const std::vector<short>& other) {
    return std::abs(static_cast<double>(other.size()) - static_cast<double>(first.size())) / static_cast<double>(first.size());
  };
  EXPECT_GT(apart(other), 0.03) << "the German voice was set for the second speak: " << other.size() << " samples against " << first.size();
  EXPECT_LT(apart(again), 0.01) << "the English voice was set again for the third: " << again.size() << " samples against " << first.size();
}
