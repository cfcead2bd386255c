#pragma once
// The narrow interfaces the speech class stands on. The class itself is portable; each platform supplies
// these (Linux: libpulse, pocketsphinx, espeak-ng), and the unit tests supply fakes on a virtual clock.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace morvo::speech {

// Work for the main thread: everything that touches a MorvoSpeech object runs there.
class MainQueue {
 public:
  virtual ~MainQueue() = default;
  virtual void post(std::function<void()> fn) = 0;
  virtual void post_after(std::chrono::milliseconds delay, std::function<void()> fn) = 0;
};

struct AudioFormat {
  double sample_rate = 0;
  std::uint32_t channels = 0;
};

// Interleaved float samples; `stride` is the channel count, so channel 0 is samples[i * stride].
struct AudioBuffer {
  const float* samples = nullptr;
  std::uint32_t frames = 0;
  std::uint32_t stride = 1;
};

inline constexpr std::uint32_t kTapFrames = 2048;

// The microphone. install_tap comes before start; the tap runs on the audio thread.
class AudioInput {
 public:
  virtual ~AudioInput() = default;
  // The input's own format, or the user-facing sentence why there is no usable input.
  virtual std::expected<AudioFormat, std::string> format() = 0;
  virtual void install_tap(std::function<void(const AudioBuffer&)> tap) = 0;
  // An error carries the system's description, or is empty when there is none.
  virtual std::expected<void, std::string> start() = 0;
  // Stops capture and removes the tap: once it returns, the tap is never called again.
  virtual void stop() = 0;
};

struct RecognitionResult {
  std::string text;
  bool is_final = false;
};

struct RecognitionError {
  std::string domain;
  long code = 0;
  std::string message;
};

inline constexpr const char* kAssistantErrorDomain = "kAFAssistantErrorDomain";
inline constexpr long kNoSpeechErrorCode = 1110;

// One utterance's audio. append is called on the audio thread.
class RecognitionRequest {
 public:
  virtual ~RecognitionRequest() = default;
  virtual void append(const AudioBuffer& buffer) = 0;
  virtual void end_audio() = 0;
};

class RecognitionTask {
 public:
  virtual ~RecognitionTask() = default;
  virtual void cancel() = 0;
};

// Called from the recogniser's own thread, any number of times, until a final result or an error.
using ResultHandler = std::function<void(std::optional<RecognitionResult>, std::optional<RecognitionError>)>;

class Recognizer {
 public:
  virtual ~Recognizer() = default;
  virtual bool available() = 0;
  virtual std::shared_ptr<RecognitionRequest> make_request(const AudioFormat& format) = 0;
  virtual std::shared_ptr<RecognitionTask> start_task(std::shared_ptr<RecognitionRequest> request,
                                                      ResultHandler handler) = 0;
};

enum class VoiceQuality { Default = 1, Enhanced = 2, Premium = 3 };

struct Voice {
  std::string id;
  std::string name;
  std::string language;  // a BCP 47 tag: "en-US", "zh-Hant-TW"
  VoiceQuality quality = VoiceQuality::Default;
};

class Synthesizer {
 public:
  virtual ~Synthesizer() = default;
  // Queues the text behind whatever still plays. `done` runs once per utterance, from any thread, when it
  // finished playing or was cancelled. No voice means the default voice for the current locale.
  virtual void speak(const std::string& text, const std::optional<Voice>& voice, std::function<void()> done) = 0;
  // Stops at once, mid-word, and drops what is queued.
  virtual void stop_now() = 0;
};

// What the speech class asks of the machine it runs on.
class SpeechPlatform {
 public:
  virtual ~SpeechPlatform() = default;
  virtual MainQueue& main() = 0;
  // Both answers arrive through the main queue.
  virtual void request_speech_access(std::function<void(bool granted)> answer) = 0;
  virtual void request_microphone_access(std::function<void(bool granted)> answer) = 0;
  // Nothing when no on-device recogniser exists for the locale.
  virtual std::shared_ptr<Recognizer> make_recognizer(const std::string& locale) = 0;
  virtual std::unique_ptr<AudioInput> make_input() = 0;
  virtual std::shared_ptr<Synthesizer> make_synthesizer() = 0;
  virtual std::vector<Voice> voices() = 0;
  // The current locale as a tag ("en-US"), or "" / "C" when none is set.
  virtual std::string locale() = 0;
};

}  // namespace morvo::speech
