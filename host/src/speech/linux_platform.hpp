#pragma once
// The speech class's platform on Linux: libpulse for the microphone, pocketsphinx for recognition,
// espeak-ng for voices and speech, the host's main loop for the main queue.
#include "dispatch/host_app.hpp"
#include "speech/speech_ports.hpp"

namespace morvo::speech {

// Installs the machine's platform over `app` unless a platform is already installed.
void use_machine_platform(HostApp& app);

// The current locale as the environment sets it (LC_ALL, LC_MESSAGES, LANG), "" when unset.
std::string environment_locale();

// Pocketsphinx has only an English model: English, or no locale at all, is served.
bool recognition_language_supported(const std::string& locale);

}  // namespace morvo::speech
