#pragma once
// The two plain entry points of the speech class. Texts are NUL-terminated UTF-8, copied by the class;
// both must be called on the main thread.
#include "speech/speech_ports.hpp"

extern "C" {
typedef void (*vuri_speech_callback)(const char* session, const char* kind, const char* text, double level);
void vuri_speech_start(const char* session, const char* voice, vuri_speech_callback callback);
void vuri_speech_control(const char* session, const char* action, const char* text);
}

namespace morvo::speech {
// The platform the entry points use; set once, before the first start (the bridge sets the machine's own,
// unit tests their fakes). It must outlive every speech object.
void install_platform(SpeechPlatform* platform);
SpeechPlatform* installed_platform();
}  // namespace morvo::speech
