/*
 * Measures loudness for a level display: feed counts frames across buffers and, once enough have
 * passed, returns the level of the current buffer alone.
 */
#include "speech/speech_level.hpp"

#include <algorithm>
#include <cmath>

namespace morvo::speech {

double input_level(const AudioBuffer& buffer) {
  double sum = 0;
  for (std::uint32_t i = 0; i < buffer.frames; ++i) {
    float sample = buffer.samples[static_cast<std::size_t>(i) * buffer.stride];
    sum += static_cast<double>(sample * sample);
  }
  double rms = std::sqrt(sum / buffer.frames);
  return std::min(rms * 8, 1.0);
}

std::optional<double> LevelMeter::feed(const AudioBuffer& buffer) {
  frames_ += buffer.frames;
  // At 48000 Hz every_ is 2400, so the first 2048-frame buffer gives nothing and the second, at
  // 4096, is measured. Refusing zero frames also protects the division in input_level.
  if (buffer.samples == nullptr || buffer.frames == 0 || buffer.stride == 0 || frames_ < every_) return std::nullopt;
  frames_ = 0;
  return input_level(buffer);
}

}  // namespace morvo::speech
