// Our speech layers beside the programs they are built on, in the same run:
//   recognition: about 60 s of espeak-ng speech through our recogniser path (the file source, unpaced)
//                beside `pocketsphinx_continuous -infile` on the same 16 kHz file and model. Target ≤ 1.15×.
//   synthesis:   time to the first sample and the whole render of a paragraph through our synthesiser
//                beside `espeak-ng --stdout` with the same text and voice. Target ≤ 1.2×. Then the first
//                sample of a speak in a session already started (its voices listed and one speak done),
//                beside libespeak-ng initialised the same way in its own process, and the session start
//                (first speak of a fresh process to its first sample) apart.
// Both sides run as fresh processes, so each loads its model or voice data once per run.
//
//   bench/speech-recognition [runs]      bench/speech-synthesis [runs]      (default 5 runs each)
#include "speech/espeak_synthesizer.hpp"
#include "speech/pocketsphinx_recognizer.hpp"
#include "speech/sample_input.hpp"
#include "load_average.hpp"

#include <espeak-ng/speak_lib.h>
#include <samplerate.h>
#include <unistd.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace morvo::speech;

namespace {

const char* kParagraph =
    "What is the weather like today. Please open the door and turn on the lights. "
    "Remind me to call my sister tomorrow morning. How far is the station from here. ";
const char* kVoice = "gmw/en-US";

double ms_since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Runs argv; returns the times (ms) at which stdout passed `skip` bytes (espeak-ng writes its WAV header
// before any sample) and at which the child ended.
std::pair<double, double> timed_run(const std::vector<std::string>& argv, std::size_t skip = 0) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) std::exit(1);
  auto start = Clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipe_fds[1], 1);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  double first = -1;
  std::size_t seen = 0;
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (got <= 0) break;
    seen += static_cast<std::size_t>(got);
    if (first < 0 && seen > skip) first = ms_since(start);
  }
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  double total = ms_since(start);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", argv[0].c_str());
    std::exit(1);
  }
  return {first, total};
}

void write_wav16k(const fs::path& path, const Samples& samples) {
  std::vector<float> mono(samples.interleaved.size() / samples.format.channels);
  for (std::size_t i = 0; i < mono.size(); ++i) mono[i] = samples.interleaved[i * samples.format.channels];
  double ratio = 16000.0 / samples.format.sample_rate;
  std::vector<float> out(static_cast<std::size_t>(mono.size() * ratio) + 64);
  SRC_DATA data{mono.data(), out.data(), static_cast<long>(mono.size()), static_cast<long>(out.size()), 0, 0, 1, ratio};
  src_simple(&data, SRC_SINC_BEST_QUALITY, 1);
  out.resize(static_cast<std::size_t>(data.output_frames_gen));
  std::ofstream file(path, std::ios::binary);
  auto u32 = [&](std::uint32_t v) { file.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { file.write(reinterpret_cast<const char*>(&v), 2); };
  file.write("RIFF", 4);
  u32(static_cast<std::uint32_t>(36 + out.size() * 2));
  file.write("WAVEfmt ", 8);
  u32(16); u16(1); u16(1); u32(16000); u32(32000); u16(2); u16(16);
  file.write("data", 4);
  u32(static_cast<std::uint32_t>(out.size() * 2));
  for (float sample : out) u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::clamp(sample, -1.0f, 1.0f) * 32767)));
}

// Child: decodes the file through our recogniser and prints the transcript.
int recognise_file(const char* path) {
  auto samples = read_wav(path);
  auto recognizer = make_pocketsphinx_recognizer();
  if (!samples || !recognizer) return 1;
  std::promise<std::string> final_text;
  auto request = recognizer->make_request(samples->format);
  auto task = recognizer->start_task(request, [&final_text](std::optional<RecognitionResult> result, std::optional<RecognitionError>) {
    if (result && result->is_final) final_text.set_value(result->text);
  });
  auto input = make_sample_input(*samples);
  input->install_tap([&request](const AudioBuffer& buffer) { request->append(buffer); });
  (void)input->start();
  request->end_audio();
  std::printf("%s\n", final_text.get_future().get().c_str());
  return 0;
}

// Child: speaks the text through our synthesiser into memory, printing a byte when the first sample comes.
int synthesise(const char* text) {
  struct Capture : SampleSink {
    void write(const short*, std::size_t count) override {
      if (samples == 0) {
        std::fputc('.', stdout);
        std::fflush(stdout);
      }
      samples += count;
    }
    void flush() override {}
    void drain(const std::atomic<bool>&) override {}
    std::size_t samples = 0;
  };
  auto synthesizer = make_espeak_synthesizer("en_US.UTF-8", [](int) { return std::make_unique<Capture>(); });
  std::promise<void> done;
  auto voices = espeak_voices();
  std::optional<Voice> voice;
  for (const auto& v : voices) if (v.id == kVoice) voice = v;
  synthesizer->speak(text, voice, [&done] { done.set_value(); });
  done.get_future().get();
  std::_Exit(0);  // the synthesis thread lives for the process
}

// Child: one speak to start the session, then a second whose first sample is timed; prints
// "<ms to the first sample of the first speak> <ms of the second>". A sample is timed when it reaches the
// sink, as the peer times it in its callback: waking this thread afterwards is the bench's cost, not ours.
int synthesise_started(const char* text) {
  // The session keeps one sink for all its speaks: each speak arms it to report its own first sample.
  using Arrival = std::promise<Clock::time_point>;
  struct Capture : SampleSink {
    explicit Capture(std::atomic<Arrival*>* armed) : armed_(armed) {}
    void write(const short*, std::size_t count) override {
      if (count == 0) return;
      if (auto* first = armed_->exchange(nullptr)) first->set_value(Clock::now());
    }
    void flush() override {}
    void drain(const std::atomic<bool>&) override {}
    std::atomic<Arrival*>* armed_;
  };
  std::atomic<Arrival*> armed{nullptr};
  auto start = Clock::now();
  auto synthesizer = make_espeak_synthesizer("en_US.UTF-8", [&armed](int) { return std::make_unique<Capture>(&armed); });
  std::optional<Voice> voice;
  for (const auto& v : espeak_voices()) if (v.id == kVoice) voice = v;
  double times[2];
  for (int speak = 0; speak < 2; ++speak) {
    Arrival first_sample;
    std::promise<void> done;
    if (speak == 1) start = Clock::now();
    armed = &first_sample;
    synthesizer->speak(text, voice, [&done] { done.set_value(); });
    const auto arrived = first_sample.get_future().get();
    times[speak] = std::chrono::duration<double, std::milli>(arrived - start).count();
    done.get_future().get();
  }
  std::printf("%.3f %.3f\n", times[0], times[1]);
  std::fflush(stdout);
  std::_Exit(0);
}

// Child, the peer: libespeak-ng initialised as ours is, one synthesis to start, then a second whose first
// sample is timed; prints the same two figures.
int espeak_started(const char* text) {
  static Clock::time_point start;
  static double first = -1;
  auto started = Clock::now();
  espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 50, nullptr, espeakINITIALIZE_DONT_EXIT);
  espeak_SetSynthCallback([](short* wav, int count, espeak_EVENT*) -> int {
    if (wav && count > 0 && first < 0) first = ms_since(start);
    return 0;
  });
  if (espeak_SetVoiceByName(kVoice) != EE_OK) return 1;
  double times[2];
  for (int i = 0; i < 2; ++i) {
    start = i == 0 ? started : Clock::now();
    first = -1;
    espeak_Synth(text, std::strlen(text) + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
    espeak_Synchronize();
    times[i] = first;
  }
  std::printf("%.3f %.3f\n", times[0], times[1]);
  return 0;
}

// The voice-turn bench's peer: one libespeak-ng session initialised once, as a running synthesiser is, then
// for each line on standard input the ms from that line's synthesis start to its first sample louder than
// `loud`, one figure a line.
int espeak_session(int loud) {
  static Clock::time_point start;
  static double first = -1;
  static int threshold = 0;
  threshold = loud;
  espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 50, nullptr, espeakINITIALIZE_DONT_EXIT);
  espeak_SetSynthCallback([](short* wav, int count, espeak_EVENT*) -> int {
    for (int i = 0; wav && first < 0 && i < count; ++i)
      if (std::abs(wav[i]) > threshold) first = ms_since(start);
    return 0;
  });
  if (espeak_SetVoiceByName(kVoice) != EE_OK) return 1;
  std::printf("ready\n");
  std::fflush(stdout);
  std::string line;
  for (int c; (c = std::getchar()) != EOF;) {
    if (c != '\n') {
      line += static_cast<char>(c);
      continue;
    }
    start = Clock::now();
    first = -1;
    espeak_Synth(line.c_str(), line.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
    espeak_Synchronize();
    std::printf("%.3f\n", first);
    std::fflush(stdout);
    line.clear();
  }
  return 0;
}

// Runs argv and reads the two figures it prints.
std::pair<double, double> started_run(const std::vector<std::string>& argv) {
  std::string command;
  for (const auto& arg : argv) command += "'" + arg + "' ";
  FILE* child = ::popen(command.c_str(), "r");
  double first = -1, second = -1;
  if (!child || std::fscanf(child, "%lf %lf", &first, &second) != 2) std::exit(1);
  ::pclose(child);
  return {first, second};
}

void report(const char* what, double ours, double peer, double target) {
  // Three decimals: a speak in a started session reaches its first sample in a fraction of a millisecond.
  std::printf("%-28s ours %9.3f ms   peer %9.3f ms   ratio %.3f (target <= %.2f; %s)\n", what, ours, peer, ours / peer, target,
              morvo::bench::load_average().c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--recognise-file") == 0) return recognise_file(argv[2]);
  if (argc >= 3 && std::strcmp(argv[1], "--synthesise") == 0) return synthesise(argv[2]);
  if (argc >= 3 && std::strcmp(argv[1], "--synthesise-started") == 0) return synthesise_started(argv[2]);
  if (argc >= 3 && std::strcmp(argv[1], "--espeak-started") == 0) return espeak_started(argv[2]);
  if (argc >= 3 && std::strcmp(argv[1], "--espeak-session") == 0) return espeak_session(std::atoi(argv[2]));
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s recognition|synthesis [runs]\n", argv[0]);
    return 2;
  }
  const std::string mode = argv[1];
  const int runs = argc >= 3 ? std::max(1, std::atoi(argv[2])) : 5;
  const std::string self = fs::canonical("/proc/self/exe").string();
  auto dir = fs::temp_directory_path() / ("morvo-speech-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);

  if (mode == "recognition") {
    std::string text;
    for (int i = 0; i < 5; ++i) text += kParagraph;
    auto raw = dir / "raw.wav";
    std::string command = "espeak-ng -v en-us+m3 -s 140 -w '" + raw.string() + "' '" + text + "'";
    if (std::system(command.c_str()) != 0) return 1;
    auto samples = read_wav(raw);
    if (!samples) return 1;
    auto wav = dir / "speech16k.wav";
    write_wav16k(wav, *samples);
    std::printf("audio: %.1f s\n", samples->interleaved.size() / samples->format.channels / samples->format.sample_rate);
    auto model = speech_model_dir() / "en-us";
    std::vector<std::string> peer = {"pocketsphinx_continuous", "-infile", wav.string(), "-hmm", (model / "en-us").string(),
                                     "-lm", (model / "en-us.lm.bin").string(), "-dict", (model / "cmudict-en-us.dict").string(),
                                     "-logfn", "/dev/null"};
    std::vector<std::string> ours = {self, "--recognise-file", wav.string()};
    timed_run(peer);
    timed_run(ours);  // warm the page cache for both
    std::vector<double> ours_ms, peer_ms;
    for (int i = 0; i < runs; ++i) {
      peer_ms.push_back(timed_run(peer).second);
      ours_ms.push_back(timed_run(ours).second);
    }
    report("recognition (whole file)", median(ours_ms), median(peer_ms), 1.15);
  } else if (mode == "synthesis") {
    std::string text;
    for (int i = 0; i < 2; ++i) text += kParagraph;
    std::vector<std::string> peer = {"espeak-ng", "--stdout", "-v", kVoice, text};
    std::vector<std::string> ours = {self, "--synthesise", text};
    timed_run(peer);
    timed_run(ours);
    std::vector<double> ours_first, ours_total, peer_first, peer_total;
    for (int i = 0; i < runs; ++i) {
      auto p = timed_run(peer, 44);
      auto o = timed_run(ours);
      peer_first.push_back(p.first);
      peer_total.push_back(p.second);
      ours_first.push_back(o.first);
      ours_total.push_back(o.second);
    }
    report("synthesis: first sample", median(ours_first), median(peer_first), 1.2);
    report("synthesis: whole render", median(ours_total), median(peer_total), 1.2);
    std::vector<std::string> ours_started = {self, "--synthesise-started", text};
    std::vector<std::string> peer_started = {self, "--espeak-started", text};
    std::vector<double> ours_start, ours_next, peer_start, peer_next;
    for (int i = 0; i < runs; ++i) {
      // Alternating which side runs first.
      std::pair<double, double> o, p;
      if (i % 2 == 0) {
        p = started_run(peer_started);
        o = started_run(ours_started);
      } else {
        o = started_run(ours_started);
        p = started_run(peer_started);
      }
      ours_start.push_back(o.first);
      ours_next.push_back(o.second);
      peer_start.push_back(p.first);
      peer_next.push_back(p.second);
    }
    report("started session: first sample", median(ours_next), median(peer_next), 1.2);
    report("session start to first sample", median(ours_start), median(peer_start), 1.2);
  } else {
    std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
    return 2;
  }
  fs::remove_all(dir);
  return 0;
}
