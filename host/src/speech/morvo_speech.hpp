#pragma once
// The one object that listens and speaks for the page: captures the microphone, recognises on the
// device, decides when an utterance has ended, reports the input level and speaks with an installed voice.
// Everything here runs on the main thread; the platform posts every answer, result and timer there.
#include "speech/speech_ports.hpp"

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace morvo::speech {

using EventCallback = void (*)(const char* session, const char* kind, const char* text, double level);

inline constexpr std::chrono::milliseconds kSilenceBeforeEnd{1100};
inline constexpr std::chrono::milliseconds kFinishGrace{650};
inline constexpr std::chrono::milliseconds kNoSpeechRestart{250};

inline constexpr const char* kSpeechDeniedText = "Allow Speech Recognition for Morvo AI in System Settings → Privacy & Security.";
inline constexpr const char* kLanguageUnavailableText =
    "On-device speech recognition is unavailable for your Mac’s current language.";
inline constexpr const char* kMicrophoneDeniedText =
    "Allow Microphone access for Morvo AI in System Settings → Privacy & Security.";
inline constexpr const char* kRecognizerBusyText = "Apple speech recognition is currently unavailable.";
inline constexpr const char* kNoMicrophoneText = "No microphone is available.";
inline constexpr const char* kMicrophoneStartText = "Couldn’t start the microphone.";

class MorvoSpeech : public std::enable_shared_from_this<MorvoSpeech> {
 public:
  MorvoSpeech(SpeechPlatform& platform, std::string session_id);

  static void start(SpeechPlatform& platform, const std::string& session, const std::string& voice,
                    EventCallback callback);
  static void control(const std::string& session, const std::string& action, const std::string& text);
  // The object whose reports reach the page, if any.
  static std::shared_ptr<MorvoSpeech> active_session();

  const std::optional<Voice>& voice() const { return voice_; }

 private:
  bool is_active() const;
  void emit(const char* kind, const std::string& text = {}, double level = 0);
  void authorize();
  void stop_capture();
  void cancel_recognition();
  void finish_turn();
  void end_audio_after_silence(std::size_t revision);
  void listen();
  void speak(const std::string& text);
  void on_result(const std::shared_ptr<RecognitionRequest>& request, const std::optional<RecognitionResult>& result,
                 const std::optional<RecognitionError>& error);
  void stop_speaking();

  SpeechPlatform& platform_;
  std::string session_id_;
  std::optional<Voice> voice_;
  EventCallback callback_ = nullptr;
  std::shared_ptr<Recognizer> recognizer_;
  std::shared_ptr<RecognitionRequest> request_;
  std::shared_ptr<RecognitionTask> task_;
  std::unique_ptr<AudioInput> engine_;
  std::shared_ptr<Synthesizer> synthesizer_;
  std::string transcript_;
  std::size_t revision_ = 0;
  bool finishing_ = false;
  bool muted_ = false;
};

}  // namespace morvo::speech
