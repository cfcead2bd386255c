#pragma once
// Audio input from samples already in memory (a WAV file read whole): handed to the tap in 2048-frame
// buffers as fast as the tap takes them, when capture starts. The recogniser's tests and benchmark use it
// in place of the microphone.
#include "speech/speech_ports.hpp"

#include <filesystem>
#include <memory>
#include <vector>

namespace morvo::speech {

struct Samples {
  AudioFormat format;
  std::vector<float> interleaved;
};

// 16-bit PCM WAV only (what espeak-ng writes).
std::expected<Samples, std::string> read_wav(const std::filesystem::path& path);

std::unique_ptr<AudioInput> make_sample_input(Samples samples);

}  // namespace morvo::speech
