// The real recogniser (pocketsphinx and its packaged model) behind the speech class, fed from a WAV that
// espeak-ng spoke, on the virtual clock.
#include "../fixtures/speech_fakes.hpp"
#include "../fixtures/spoken_wav.hpp"
#include "speech/pocketsphinx_recognizer.hpp"

#include <gtest/gtest.h>

namespace morvo::speech::testing {
namespace {

// The machine's recogniser with the samples as the microphone; everything else stays fake.
class FilePlatform : public FakePlatform {
 public:
  explicit FilePlatform(Samples samples) : samples_(std::move(samples)) {}
  std::shared_ptr<Recognizer> make_recognizer(const std::string&) override {
    real_ = make_pocketsphinx_recognizer();
    return real_ ? std::make_shared<Recording>(*this) : nullptr;
  }
  std::unique_ptr<AudioInput> make_input() override { return make_sample_input(samples_); }

  // Waits until the recogniser has taken everything, then lets its reports run on the virtual clock.
  void settle() {
    ASSERT_NE(last_request, nullptr);
    ASSERT_TRUE(wait_until_decoded(*last_request, std::chrono::seconds(60)));
    queue.advance();
  }
  std::shared_ptr<RecognitionRequest> last_request;

 private:
  struct Recording : Recognizer {
    explicit Recording(FilePlatform& owner) : owner(owner) {}
    bool available() override { return owner.real_->available(); }
    std::shared_ptr<RecognitionRequest> make_request(const AudioFormat& format) override {
      owner.last_request = owner.real_->make_request(format);
      return owner.last_request;
    }
    std::shared_ptr<RecognitionTask> start_task(std::shared_ptr<RecognitionRequest> request, ResultHandler handler) override {
      return owner.real_->start_task(std::move(request), std::move(handler));
    }
    FilePlatform& owner;
  };
  Samples samples_;
  std::shared_ptr<Recognizer> real_;
};

class Recognition : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(load_decoder()) << "the en-US model is missing: " << speech_model_dir(); }
  void SetUp() override { reports().clear(); }
  void TearDown() override { MorvoSpeech::control("file", "stop", ""); }

  // Runs one utterance through the class and returns its transcript (empty when none came).
  std::string transcribe(FilePlatform& platform) {
    MorvoSpeech::start(platform, "file", "", record_report);
    platform.queue.advance();
    platform.settle();
    platform.queue.advance(kSilenceBeforeEnd);  // the silence timer ends the audio
    platform.settle();                            // the final result arrives
    platform.queue.advance(kFinishGrace);
    for (const auto& report : reports()) {
      if (report.kind == "transcript") return report.text;
    }
    return {};
  }
};

TEST_F(Recognition, ASpokenSentenceGivesPartialsThenItsTranscript) {
  FilePlatform platform(padded(speak_to_wav("what is the weather like today", "weather"), 1.0, 0.5));
  std::string transcript = transcribe(platform);
  EXPECT_NE(transcript.find("eather"), std::string::npos) << transcript;
  EXPECT_TRUE(std::isupper(static_cast<unsigned char>(transcript.at(0)))) << transcript;
  EXPECT_EQ(transcript.find("  "), std::string::npos);
  auto kinds = report_kinds();
  ASSERT_GE(kinds.size(), 4u);
  EXPECT_EQ(kinds[0], "voices");
  EXPECT_EQ(kinds[1], "listening");
  EXPECT_EQ(kinds[2], "partial");
  EXPECT_EQ(kinds.back(), "transcript");
  for (const auto& kind : kinds) EXPECT_NE(kind, "error");
}

TEST_F(Recognition, TheSameSamplesGiveTheSameTranscript) {
  auto wav = speak_to_wav("please open the door", "door");
  FilePlatform first(padded(wav, 0.5, 0.5));
  std::string one = transcribe(first);
  MorvoSpeech::control("file", "stop", "");
  reports().clear();
  FilePlatform second(padded(wav, 0.5, 0.5));
  std::string two = transcribe(second);
  EXPECT_FALSE(one.empty());
  EXPECT_EQ(one, two);
}

TEST_F(Recognition, SilenceAloneGivesNeitherATranscriptNorAnError) {
  Samples silence{{16000, 1}, std::vector<float>(16000 * 6, 0.0f)};
  FilePlatform platform(silence);
  MorvoSpeech::start(platform, "file", "", record_report);
  platform.queue.advance();
  platform.settle();
  // The no-speech answer restarts listening quietly; a second round of silence does the same.
  platform.queue.advance(kNoSpeechRestart);
  platform.settle();
  for (const auto& kind : report_kinds()) EXPECT_TRUE(kind == "voices" || kind == "listening") << kind;
  EXPECT_GE(report_kinds().size(), 3u) << "listening again after the no-speech answer";
}

TEST(RecognitionText, HypothesesAreTidied) {
  EXPECT_EQ(format_hypothesis("  what is   the weather "), "What is the weather");
  EXPECT_EQ(format_hypothesis(""), "");
  EXPECT_EQ(format_hypothesis("a"), "A");
}

}  // namespace
}  // namespace morvo::speech::testing
