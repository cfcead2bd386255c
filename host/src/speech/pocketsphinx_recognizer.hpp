#pragma once
// On-device recognition with pocketsphinx and its packaged en-US model. The decoder loads once per process;
// one recognition thread per utterance feeds it the first channel, resampled to 16 kHz, and reports each
// changed hypothesis, then the final one once the audio has ended. Each stretch of speech is finished at
// the decoder's own pause, so the final result is mostly ready before the audio ends.
#include "speech/speech_ports.hpp"

#include <chrono>
#include <filesystem>
#include <string>

namespace morvo::speech {

// Audio with neither the decoder's speech flag nor any hypothesis for this long is "no speech".
inline constexpr double kNoSpeechSeconds = 5.0;

// The model folder: $MORVO_SPEECH_MODEL_DIR, else the one pocketsphinx was packaged with.
std::filesystem::path speech_model_dir();

// Loads the decoder if it is not loaded yet (about a second; never call it on the main thread) and says
// whether it is usable.
bool load_decoder();

// The words of a hypothesis joined by single spaces, the first letter upper-case.
std::string format_hypothesis(const std::string& hypothesis);

// Nothing when the decoder failed to load.
std::shared_ptr<Recognizer> make_pocketsphinx_recognizer();

// Blocks until every buffer appended so far has been decoded, or the timeout passes. For tests and the
// benchmark, which feed audio faster than it plays.
bool wait_until_decoded(RecognitionRequest& request, std::chrono::milliseconds timeout);

}  // namespace morvo::speech
