// The real recogniser (pocketsphinx and its packaged model) behind the speech class, fed from a WAV that
// espeak-ng spoke, on the virtual clock.
#include "fixtures/speech_fakes.hpp"
#include "fixtures/spoken_wav.hpp"
#include "speech/pocketsphinx_recognizer.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include <sys/wait.h>
#include <unistd.h>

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
  std::vector<std::string> kinds;
  for (const auto& kind : report_kinds()) {
    if (kind != "level") kinds.push_back(kind);
  }
  EXPECT_GT(report_kinds().size(), kinds.size()) << "the input level is reported too";
  ASSERT_GE(kinds.size(), 4u);
  EXPECT_EQ(kinds[0], "voices");
  EXPECT_EQ(kinds[1], "listening");
  EXPECT_EQ(kinds[2], "partial");
  EXPECT_EQ(kinds.back(), "transcript");
  for (const auto& kind : kinds) EXPECT_NE(kind, "error");
}

// The recogniser alone, fed as the tap feeds it: every result it reports, up to its final one.
struct Heard {
  std::vector<std::string> partials;
  std::optional<std::string> final_text;
};
Heard recognise_samples(const Samples& samples) {
  auto recognizer = make_pocketsphinx_recognizer();
  EXPECT_NE(recognizer, nullptr);
  if (!recognizer) return {};
  std::mutex mutex;
  std::condition_variable done;
  Heard heard;
  auto request = recognizer->make_request(samples.format);
  auto task = recognizer->start_task(request, [&](std::optional<RecognitionResult> result, std::optional<RecognitionError>) {
    std::lock_guard lock(mutex);
    if (result && result->is_final) heard.final_text = result->text;
    else if (result) heard.partials.push_back(result->text);
    done.notify_all();
  });
  auto input = make_sample_input(samples);
  input->install_tap([&](const AudioBuffer& buffer) { request->append(buffer); });
  EXPECT_TRUE(input->start().has_value());
  request->end_audio();
  std::unique_lock lock(mutex);
  EXPECT_TRUE(done.wait_for(lock, std::chrono::seconds(60), [&] { return heard.final_text.has_value(); }));
  return heard;
}

bool twice(const std::string& text, const std::string& word) {
  auto first = text.find(word);
  return first != std::string::npos && text.find(word, first + 1) != std::string::npos;
}

// A pause long enough for the decoder to finish the first stretch of speech, though shorter than the
// silence that ends the utterance, then the sentence again, ending with the audio or followed by a pause
// of its own: the final result holds both stretches, and the last partial result carries the first
// stretch's words ahead of the second's.
TEST_F(Recognition, SpeechAfterAPauseContinuesTheUtterance) {
  auto wav = speak_to_wav("what is the weather like today", "twice");
  for (double tail : {0.0, 1.5}) {
    Samples samples = padded(wav, 0.5, 1.5);
    Samples again = padded(wav, 0.0, tail);
    samples.interleaved.insert(samples.interleaved.end(), again.interleaved.begin(), again.interleaved.end());
    Heard heard = recognise_samples(samples);
    ASSERT_TRUE(heard.final_text.has_value());
    const std::string& text = *heard.final_text;
    EXPECT_TRUE(twice(text, "eather")) << tail << ": " << text;
    EXPECT_TRUE(std::isupper(static_cast<unsigned char>(text.at(0)))) << text;
    EXPECT_EQ(text.find("  "), std::string::npos) << text;
    ASSERT_FALSE(heard.partials.empty());
    EXPECT_TRUE(twice(heard.partials.back(), "eather")) << heard.partials.back();
  }
}

// The decoder adapts to the speaker across utterances, so "the same samples" means the same decoder state:
// two children forked from this process each transcribe the file once.
TEST_F(Recognition, TheSameSamplesGiveTheSameTranscript) {
  auto samples = padded(speak_to_wav("what is the weather like today", "again"), 0.5, 0.5);
  auto transcribe_in_child = [&] {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      FilePlatform platform(samples);
      std::string text = transcribe(platform);
      (void)!::write(fds[1], text.data(), text.size());
      ::_exit(0);
    }
    ::close(fds[1]);
    std::string text;
    char buffer[256];
    for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return text;
  };
  std::string one = transcribe_in_child();
  std::string two = transcribe_in_child();
  EXPECT_NE(one.find("eather"), std::string::npos) << one;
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
  std::size_t listening = 0;
  for (const auto& kind : report_kinds()) {
    EXPECT_TRUE(kind == "voices" || kind == "listening" || kind == "level") << kind;
    if (kind == "listening") ++listening;
  }
  EXPECT_EQ(listening, 2u) << "listening again after the no-speech answer";
}

TEST(RecognitionText, HypothesesAreTidied) {
  EXPECT_EQ(format_hypothesis("  what is   the weather "), "What is the weather");
  EXPECT_EQ(format_hypothesis(""), "");
  EXPECT_EQ(format_hypothesis("a"), "A");
}

}  // namespace
}  // namespace morvo::speech::testing
