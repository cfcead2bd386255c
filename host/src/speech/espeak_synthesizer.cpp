/*
 * Turns text into audible speech on one background thread that all speech objects share. A
 * synthesizer only queues an utterance; the engine's loop takes it, renders it with espeak-ng, and
 * the callback passes the samples to the owner's sink as they arrive. A mutex guards both queues
 * and the current owner, while the atomic cancel flag lets a stop reach the callback and the drain
 * without that lock. Listing voices runs as a job on the same thread, ahead of waiting utterances.
 */
#include "speech/espeak_synthesizer.hpp"

#include "speech/voice_choice.hpp"

#include <espeak-ng/speak_lib.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

namespace morvo::speech {
namespace {

// How much audio the playback stream buffers: a stop takes effect within about this long.
constexpr double kPlaybackBufferSeconds = 0.15;

class PulsePlayback final : public SampleSink {
 public:
  explicit PulsePlayback(int rate) : rate_(rate) {
    pa_sample_spec spec{PA_SAMPLE_S16LE, static_cast<std::uint32_t>(rate), 1};
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    // The target length is in bytes, two per mono sample: at 22050 Hz, 22050 * 2 * 0.15 gives
    // 6615. The fields set to -1 are left to the server's defaults.
    attr.tlength = static_cast<std::uint32_t>(rate * 2 * kPlaybackBufferSeconds);
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(-1);
    int error = 0;
    stream_ = pa_simple_new(nullptr, "Morvo AI", PA_STREAM_PLAYBACK, nullptr, "speech", &spec, nullptr, &attr, &error);
  }
  ~PulsePlayback() override {
    if (stream_) pa_simple_free(stream_);
  }
  void write(const short* samples, std::size_t count) override {
    if (!stream_) return;
    // A count of zero marks the start of a new stretch of audio, since flush and drain both reset
    // it; drain reckons the end from this moment.
    if (written_ == 0) first_write_ = std::chrono::steady_clock::now();
    written_ += count;
    pa_simple_write(stream_, samples, count * sizeof(short), nullptr);
  }
  void flush() override {
    if (stream_) pa_simple_flush(stream_, nullptr);
    written_ = 0;
  }
  void drain(const std::atomic<bool>& cancelled) override {
    if (!stream_) return;
    // pa_simple_drain cannot be interrupted: wait out most of the audio in small steps first. The stream
    // plays in real time from the first write, so the end is that far after it.
    auto end = first_write_ + std::chrono::microseconds(written_ * 1'000'000 / static_cast<std::size_t>(rate_));
    // 44100 samples at 22050 Hz end 2 seconds after the first write. The loop leaves about 100 ms
    // before the end, so only that tail is spent in the call that cannot be interrupted.
    while (!cancelled.load() && std::chrono::steady_clock::now() + std::chrono::milliseconds(100) < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!cancelled.load()) pa_simple_drain(stream_, nullptr);
    written_ = 0;
  }

 private:
  pa_simple* stream_ = nullptr;
  int rate_;
  std::size_t written_ = 0;
  std::chrono::steady_clock::time_point first_write_;
};

// What a speech object shares with its utterances. Each utterance holds a reference, so the sink
// stays alive when the synthesizer is destroyed mid-sentence.
struct Owner {
  SinkFactory sinks;
  std::string language;  // for the default voice
  std::unique_ptr<SampleSink> sink;  // synthesis thread only
};

struct Utterance {
  std::shared_ptr<Owner> owner;
  std::string text;
  std::optional<Voice> voice;
  std::function<void()> done;
};

std::string voice_language_tag(const char* languages) {
  // espeak-ng lists "<priority byte><language>\0..."; the first language is the voice's own.
  if (!languages || !languages[0]) return {};
  LocaleParts parts = parse_locale(languages + 1);
  std::string tag = parts.language;
  // Absent parts leave no stray hyphen: language en with country GB and no script gives en-GB.
  if (!parts.script.empty()) tag += "-" + parts.script;
  if (!parts.country.empty()) tag += "-" + parts.country;
  return tag;
}

class EspeakEngine {
 public:
  static EspeakEngine& shared() {
    static EspeakEngine* engine = new EspeakEngine();  // lives as long as the process: its thread never ends
    return *engine;
  }

  // Blocks until the synthesis thread has run the job, which can mean waiting for the utterance
  // now playing. Calling it on that thread, for example from a done callback, would wait forever.
  // The job may capture the promise by reference because this frame stays until the answer is
  // there.
  std::vector<Voice> voices() {
    std::promise<std::vector<Voice>> answer;
    auto future = answer.get_future();
    run([&answer] {
      std::vector<Voice> list;
      for (const espeak_VOICE** voice = espeak_ListVoices(nullptr); voice && *voice; ++voice) {
        list.push_back({(*voice)->identifier ? (*voice)->identifier : "", (*voice)->name ? (*voice)->name : "",
                        voice_language_tag((*voice)->languages), VoiceQuality::Default});
      }
      answer.set_value(std::move(list));
    });
    return future.get();
  }

  // The wake goes out after the lock is let go: woken under it, the synthesis thread would only block again
  // on the mutex before it could start.
  void enqueue(Utterance utterance) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(utterance));
    }
    wake_.notify_all();
  }

  void stop(const Owner* owner) {
    std::vector<Utterance> dropped;
    {
      std::lock_guard lock(mutex_);
      // Checked under the lock with which the loop sets current_ and clears cancel_, so a stop
      // cannot cancel another object's utterance that has just begun. The pointer is only
      // compared.
      if (current_ == owner) cancel_.store(true);
      for (auto it = queue_.begin(); it != queue_.end();) {
        if (it->owner.get() == owner) {
          dropped.push_back(std::move(*it));
          it = queue_.erase(it);
        } else {
          ++it;
        }
      }
    }
    // Dropped utterances still report done, here on the caller's thread and outside the lock, so a
    // callback may queue or stop speech again. The one playing is not waited for: its done comes
    // from the loop.
    for (auto& utterance : dropped) utterance.done();
  }

 private:
  EspeakEngine() { std::thread([this] { loop(); }).detach(); }

  void run(std::function<void()> job) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    wake_.notify_all();
  }

  void loop() {
    // Synchronous output makes espeak_Synth return only after the callback has received all
    // samples. The result is the sample rate, or an error value that speak checks; DONT_EXIT keeps
    // missing voice data from ending the process.
    rate_ = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 50, nullptr, espeakINITIALIZE_DONT_EXIT);
    espeak_SetSynthCallback(on_samples);
    for (;;) {
      std::function<void()> job;
      std::optional<Utterance> utterance;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return !jobs_.empty() || !queue_.empty(); });
        if (!jobs_.empty()) {
          job = std::move(jobs_.front());
          jobs_.pop_front();
        } else {
          utterance = std::move(queue_.front());
          queue_.pop_front();
          current_ = utterance->owner.get();
          // Clears a stop meant for the previous utterance, in the same locked step that names the
          // new owner.
          cancel_.store(false);
        }
      }
      if (job) {
        job();
        continue;
      }
      speak(*utterance);
      {
        std::lock_guard lock(mutex_);
        current_ = nullptr;
      }
      utterance->done();
    }
  }

  void speak(Utterance& utterance) {
    Owner& owner = *utterance.owner;
    // Without a working engine nothing is rendered, but the loop still calls done, so the caller
    // is not left waiting.
    if (rate_ <= 0) return;
    // Built on first use because the factory needs the rate espeak-ng reported; later utterances
    // of this owner reuse it.
    if (!owner.sink) owner.sink = owner.sinks(rate_);
    std::string language = owner.language.empty() ? "en" : owner.language;
    // Setting a voice loads its data again even when it is the one in use: a speak that asks for the same
    // voice as the last one starts at once.
    std::string request = utterance.voice ? "voice:" + utterance.voice->id : "language:" + language;
    if (request != voice_request_) {
      // A voice that cannot be set by its id falls back to the owner's language.
      bool voice_set = utterance.voice && espeak_SetVoiceByName(utterance.voice->id.c_str()) == EE_OK;
      if (!voice_set) {
        espeak_VOICE wanted{};
        wanted.languages = language.c_str();
        espeak_SetVoiceByProperties(&wanted);
      }
      // Kept even after a fallback, so repeating the same request does not try the missing voice
      // again.
      voice_request_ = std::move(request);
    }
    sink_ = owner.sink.get();
    // The size counts the terminating null byte, hence the + 1.
    espeak_Synth(utterance.text.c_str(), utterance.text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
    if (cancel_.load()) {
      sink_->flush();
    } else {
      sink_->drain(cancel_);
      // A stop may also arrive during the drain, when the callback no longer runs; what is still
      // buffered is dropped here.
      if (cancel_.load()) sink_->flush();
    }
    sink_ = nullptr;
  }

  // Runs on the synthesis thread inside espeak_Synth; returning 1 ends the synthesis, 0 lets it go
  // on. The flag is read again after the write, which can block while the playback buffer is full,
  // so a stop made meanwhile takes effect without another block of samples.
  static int on_samples(short* samples, int count, espeak_EVENT*) {
    EspeakEngine& self = shared();
    if (self.cancel_.load()) return 1;
    if (samples && count > 0 && self.sink_) self.sink_->write(samples, static_cast<std::size_t>(count));
    return self.cancel_.load() ? 1 : 0;
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::deque<Utterance> queue_;
  const Owner* current_ = nullptr;
  std::atomic<bool> cancel_{false};
  int rate_ = 0;
  SampleSink* sink_ = nullptr;  // synthesis thread only
  std::string voice_request_;   // synthesis thread only: the voice or language last set
};

class EspeakSynthesizer final : public Synthesizer {
 public:
  EspeakSynthesizer(std::string language, SinkFactory sinks)
      : owner_(std::make_shared<Owner>(Owner{std::move(sinks), std::move(language), nullptr})) {}
  // Drops this object's queued utterances and cancels its playing one, which keeps the Owner alive
  // through its own reference until the loop lets go of it.
  ~EspeakSynthesizer() override { EspeakEngine::shared().stop(owner_.get()); }
  void speak(const std::string& text, const std::optional<Voice>& voice, std::function<void()> done) override {
    EspeakEngine::shared().enqueue(Utterance{owner_, text, voice, std::move(done)});
  }
  void stop_now() override { EspeakEngine::shared().stop(owner_.get()); }

 private:
  std::shared_ptr<Owner> owner_;
};

}  // namespace

std::unique_ptr<SampleSink> make_pulse_playback(int sample_rate) { return std::make_unique<PulsePlayback>(sample_rate); }

std::vector<Voice> espeak_voices() { return EspeakEngine::shared().voices(); }

std::shared_ptr<Synthesizer> make_espeak_synthesizer(const std::string& locale, SinkFactory sinks) {
  std::string language = parse_locale(locale).language;
  // These locales name no real language. Left empty, speak asks espeak-ng for "en" when no voice
  // is given.
  if (language == "c" || language == "posix") language.clear();
  return std::make_shared<EspeakSynthesizer>(language, std::move(sinks));
}

}  // namespace morvo::speech
