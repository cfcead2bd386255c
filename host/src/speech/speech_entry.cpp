/*
 * Turns the plain C entry points into calls on MorvoSpeech: null texts become empty strings, and a
 * start also hands over the platform kept in an atomic pointer.
 */
#include "speech/speech_entry.hpp"

#include "speech/morvo_speech.hpp"

#include <atomic>

namespace morvo::speech {
namespace {
std::atomic<SpeechPlatform*> platform_in_use{nullptr};
}

void install_platform(SpeechPlatform* platform) { platform_in_use.store(platform); }
SpeechPlatform* installed_platform() { return platform_in_use.load(); }

}  // namespace morvo::speech

extern "C" void vuri_speech_start(const char* session, const char* voice, vuri_speech_callback callback) {
  auto* platform = morvo::speech::installed_platform();
  // With no platform installed the start is dropped silently, without a report through the
  // callback.
  if (platform == nullptr) return;
  morvo::speech::MorvoSpeech::start(*platform, session ? session : "", voice ? voice : "", callback);
}

extern "C" void vuri_speech_control(const char* session, const char* action, const char* text) {
  morvo::speech::MorvoSpeech::control(session ? session : "", action ? action : "", text ? text : "");
}
