/*
 * Supplies speech ports backed by the sound server, pocketsphinx and espeak, and puts their
 * callbacks on the host's main loop. use_machine_platform creates one LinuxPlatform, whose queue
 * forwards to the HostApp it was given. A speech request first loads the decoder off the main
 * thread; make_recognizer then relies on that finished load.
 */
#include "speech/linux_platform.hpp"

#include "speech/espeak_synthesizer.hpp"
#include "speech/pocketsphinx_recognizer.hpp"
#include "speech/pulse_input.hpp"
#include "speech/speech_entry.hpp"
#include "speech/voice_choice.hpp"

#include <cstdlib>
#include <mutex>
#include <thread>

namespace morvo::speech {
namespace {

class HostQueue final : public MainQueue {
 public:
  explicit HostQueue(HostApp& app) : app_(app) {}
  void post(std::function<void()> fn) override { app_.post_to_main(std::move(fn)); }
  void post_after(std::chrono::milliseconds delay, std::function<void()> fn) override {
    app_.post_to_main_after(delay, std::move(fn));
  }

 private:
  HostApp& app_;
};

class LinuxPlatform final : public SpeechPlatform {
 public:
  explicit LinuxPlatform(HostApp& app) : queue_(app) {}

  MainQueue& main() override { return queue_; }

  // There is no speech permission to ask for here; the answer waits for the decoder, which loads once
  // per process on a thread of its own.
  void request_speech_access(std::function<void(bool)> answer) override {
    // The detached thread keeps a bare this, which holds because the installed platform is not
    // destroyed. The answer is true even after a failed load; that failure shows up later as a
    // null recognizer.
    std::thread([this, answer = std::move(answer)]() mutable {
      load_decoder();
      queue_.post([answer = std::move(answer)] { answer(true); });
    }).detach();
  }
  // Nor a microphone permission: the sound server refuses access itself, and the input reports that.
  void request_microphone_access(std::function<void(bool)> answer) override {
    queue_.post([answer = std::move(answer)] { answer(true); });
  }
  std::shared_ptr<Recognizer> make_recognizer(const std::string& locale) override {
    if (!recognition_language_supported(locale)) return nullptr;
    return make_pocketsphinx_recognizer();
  }
  std::unique_ptr<AudioInput> make_input() override { return make_pulse_input(); }
  std::shared_ptr<Synthesizer> make_synthesizer() override { return make_espeak_synthesizer(locale()); }
  std::vector<Voice> voices() override {
    // The voices are listed once and copied out afterwards, so a voice added while the process
    // runs does not appear.
    std::call_once(voices_once_, [this] { voices_ = espeak_voices(); });
    return voices_;
  }
  std::string locale() override { return environment_locale(); }

 private:
  HostQueue queue_;
  std::once_flag voices_once_;
  std::vector<Voice> voices_;
};

}  // namespace

std::string environment_locale() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    // A variable set to nothing counts as unset: with LC_ALL="" and LANG="de_DE.UTF-8" the result
    // is "de_DE.UTF-8".
    if (const char* value = std::getenv(name); value && *value) return value;
  }
  return {};
}

bool recognition_language_supported(const std::string& locale) {
  std::string language = parse_locale(locale).language;
  return language.empty() || language == "c" || language == "posix" || language == "en";
}

void use_machine_platform(HostApp& app) {
  static std::once_flag once;
  // The first call settles the matter; a later call with another app changes nothing.
  std::call_once(once, [&app] {
    if (installed_platform() == nullptr) install_platform(new LinuxPlatform(app));  // lives for the process
  });
}

}  // namespace morvo::speech
