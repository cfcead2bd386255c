#pragma once
// The input level the page shows while listening: at most one value per twentieth of a second of audio,
// min(8 x RMS of the first channel, 1). Runs on the audio thread and allocates nothing.
#include "speech/speech_ports.hpp"

#include <cstdint>
#include <optional>

namespace morvo::speech {

class LevelMeter {
 public:
  explicit LevelMeter(double sample_rate) : every_(static_cast<std::uint32_t>(sample_rate / 20)) {}
  // The level to report for this buffer, or nothing when the cadence has not come round yet.
  std::optional<double> feed(const AudioBuffer& buffer);

 private:
  std::uint32_t every_;
  std::uint32_t frames_ = 0;
};

double input_level(const AudioBuffer& buffer);

}  // namespace morvo::speech
