#pragma once
// Speech output with espeak-ng. One synthesis thread owns every espeak-ng call and renders into a libpulse
// playback stream; utterances queue behind the one playing and finish when the stream has drained.
#include "speech/speech_ports.hpp"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace morvo::speech {

// Where rendered samples go (16-bit mono at the synthesiser's rate). Used on the synthesis thread only.
class SampleSink {
 public:
  virtual ~SampleSink() = default;
  virtual void write(const short* samples, std::size_t count) = 0;
  // Drops what is buffered (a stop mid-sentence).
  virtual void flush() = 0;
  // Returns once everything written has been played, or soon after `cancelled` turns true.
  virtual void drain(const std::atomic<bool>& cancelled) = 0;
};

using SinkFactory = std::function<std::unique_ptr<SampleSink>(int sample_rate)>;

// The playback stream on the default sink; without a sound server the samples are dropped.
std::unique_ptr<SampleSink> make_pulse_playback(int sample_rate);

// The installed voices, in espeak-ng's order; all of default quality.
std::vector<Voice> espeak_voices();

// A synthesiser for one speech object; `stop_now` only touches that object's utterances.
std::shared_ptr<Synthesizer> make_espeak_synthesizer(const std::string& locale, SinkFactory sinks = make_pulse_playback);

}  // namespace morvo::speech
