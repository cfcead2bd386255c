#pragma once
// The microphone through libpulse (PulseAudio and PipeWire desktops alike): the default source at its own
// rate and channels, as float32, handed to the tap in 2048-frame buffers from libpulse's own thread.
#include "speech/speech_ports.hpp"

#include <memory>

namespace morvo::speech {

std::unique_ptr<AudioInput> make_pulse_input();

}  // namespace morvo::speech
