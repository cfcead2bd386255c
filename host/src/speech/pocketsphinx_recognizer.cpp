/*
 * Recognises speech with one shared pocketsphinx decoder. make_request creates a queue that the
 * audio side fills, and start_task starts a thread that takes chunks from it, resamples them,
 * feeds the decoder and calls the handler with partial and final text. load_decoder must have
 * succeeded before a recognizer is made. Utterances take turns on the decoder through use_mutex,
 * and cancelling merely sets a flag that the thread sees at its next take.
 */
#include "speech/pocketsphinx_recognizer.hpp"

#include <pocketsphinx.h>
#include <samplerate.h>
#include <err.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#ifndef MORVO_POCKETSPHINX_MODELDIR
#define MORVO_POCKETSPHINX_MODELDIR "/usr/share/pocketsphinx/model"
#endif

namespace morvo::speech {
namespace {

constexpr double kDecoderRate = 16000;

struct Decoder {
  std::mutex load_mutex;
  // Remembers that loading was attempted, so a failure is final for the process and is not
  // retried.
  bool tried = false;
  ps_decoder_t* decoder = nullptr;
  // Held by the one utterance using the decoder; a cancelled utterance lets go before the next one starts.
  std::mutex use_mutex;
};

// Kept for the life of the process: a recognition thread may still hold it while the process exits.
Decoder& shared_decoder() {
  static Decoder* decoder = new Decoder();
  return *decoder;
}

// A queue between the thread that appends audio and the one that decodes it, with its flags
// guarded by mutex_. Both take and wait_decoded wait on changed_, hence notify_all throughout.
class SphinxRequest final : public RecognitionRequest {
 public:
  explicit SphinxRequest(AudioFormat format) : format_(format) {}

  void append(const AudioBuffer& buffer) override {
    // The samples are copied because the buffer is only lent by the tap. Stepping by the stride
    // picks the first channel: three frames at stride 2 read samples 0, 2 and 4. The copy is made
    // before locking to keep the lock short.
    std::vector<float> first(buffer.frames);
    for (std::uint32_t i = 0; i < buffer.frames; ++i) first[i] = buffer.samples[static_cast<std::size_t>(i) * buffer.stride];
    std::lock_guard lock(mutex_);
    chunks_.push_back(std::move(first));
    changed_.notify_all();
  }
  void end_audio() override {
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }
  void cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    changed_.notify_all();
  }

  enum class Next { Chunk, Ended, Cancelled };
  // Cancellation wins over queued audio, and queued audio wins over the end, so whatever was
  // appended before end_audio is still decoded. Coming back for more marks the previous chunk as
  // done, which is why busy_ is cleared on entry.
  Next take(std::vector<float>& chunk) {
    std::unique_lock lock(mutex_);
    busy_ = false;
    changed_.notify_all();
    changed_.wait(lock, [&] { return cancelled_ || ended_ || !chunks_.empty(); });
    if (cancelled_) return Next::Cancelled;
    if (chunks_.empty()) return Next::Ended;
    chunk = std::move(chunks_.front());
    chunks_.pop_front();
    busy_ = true;
    return Next::Chunk;
  }
  void finished() {
    std::lock_guard lock(mutex_);
    busy_ = false;
    done_ = true;
    changed_.notify_all();
  }
  bool wait_decoded(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // An empty queue counts as decoded only once the decoder has started and no taken chunk is
    // still in work. done_ also releases the waiter when a cancelled utterance leaves chunks
    // behind.
    return changed_.wait_for(lock, timeout, [&] { return done_ || (chunks_.empty() && !busy_ && started_); });
  }
  void mark_started() {
    std::lock_guard lock(mutex_);
    started_ = true;
    changed_.notify_all();
  }

  const AudioFormat format_;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<float>> chunks_;
  bool ended_ = false;
  bool cancelled_ = false;
  bool busy_ = false;
  bool started_ = false;
  bool done_ = false;
};

class SphinxTask final : public RecognitionTask {
 public:
  explicit SphinxTask(std::shared_ptr<SphinxRequest> request) : request_(std::move(request)) {}
  void cancel() override { request_->cancel(); }

 private:
  std::shared_ptr<SphinxRequest> request_;
};

// Turns float samples at the input rate into 16 kHz 16-bit samples for the decoder.
class Resampler {
 public:
  // For 48000 Hz input the ratio is 1/3. Input already at 16000 Hz needs no converter, and convert
  // then uses the samples directly.
  explicit Resampler(double rate) : ratio_(kDecoderRate / rate) {
    if (rate != kDecoderRate) {
      int error = 0;
      state_ = src_new(SRC_SINC_FASTEST, 1, &error);
    }
  }
  ~Resampler() {
    if (state_) src_delete(state_);
  }
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  // The result refers to pcm_ and is overwritten by the next call. The converter carries samples
  // over between calls, so a call may return nothing, and the last one must pass last to get the
  // remainder out.
  const std::vector<short>& convert(const std::vector<float>& in, bool last) {
    const std::vector<float>* source = &in;
    if (state_) {
      // The 64 extra samples leave room for output carried over: 480 samples at 48000 Hz give
      // about 160, so about 224 are reserved and then trimmed to what was generated.
      resampled_.resize(static_cast<std::size_t>(in.size() * ratio_) + 64);
      SRC_DATA data{};
      data.data_in = in.data();
      data.input_frames = static_cast<long>(in.size());
      data.data_out = resampled_.data();
      data.output_frames = static_cast<long>(resampled_.size());
      data.src_ratio = ratio_;
      data.end_of_input = last ? 1 : 0;
      src_process(state_, &data);
      resampled_.resize(static_cast<std::size_t>(data.output_frames_gen));
      source = &resampled_;
    }
    pcm_.resize(source->size());
    for (std::size_t i = 0; i < source->size(); ++i) {
      // Without the clamp a sample beyond full scale would not fit a short; 1.0 becomes 32767 and
      // 0.5 becomes 16383.
      float sample = std::clamp((*source)[i], -1.0f, 1.0f);
      pcm_[i] = static_cast<short>(sample * 32767.0f);
    }
    return pcm_;
  }

 private:
  double ratio_;
  SRC_STATE* state_ = nullptr;
  std::vector<float> resampled_;
  std::vector<short> pcm_;
};

std::string raw_hypothesis(ps_decoder_t* decoder) {
  const char* hypothesis = ps_get_hyp(decoder, nullptr);
  // The decoder returns null when it has no hypothesis, and its text belongs to it, so a copy is
  // handed out.
  return hypothesis ? hypothesis : "";
}

std::string joined(const std::string& before, const std::string& after) {
  if (before.empty()) return after;
  if (after.empty()) return before;
  return before + ' ' + after;
}

// The decoder's own voice detector ends a stretch of speech half a second into a pause. That stretch is
// finished there and then, with the second passes that make its final text: they take a good part of a
// second for a sentence, which would otherwise be spent after the silence timer ended the audio. The user
// still decides when the utterance ends; its text is the finished stretches followed by the current one.
void recognise(std::shared_ptr<SphinxRequest> request, ResultHandler handler) {
  Decoder& shared = shared_decoder();
  // Waits here until the previous utterance has let go; audio for this one gathers in its queue
  // meanwhile.
  std::unique_lock use(shared.use_mutex);
  ps_decoder_t* decoder = shared.decoder;
  Resampler resampler(request->format_.sample_rate);
  ps_start_utt(decoder);
  request->mark_started();
  std::string last;
  std::string finished;  // the final texts of the stretches of speech that have ended
  // heard covers the whole utterance and rules out the no-speech error for good, while
  // stretch_heard starts over with each stretch.
  bool heard = false;
  bool stretch_heard = false;
  double silent_seconds = 0;
  std::vector<float> chunk;
  for (;;) {
    auto next = request->take(chunk);
    // A cancelled utterance ends without calling the handler.
    if (next == SphinxRequest::Next::Cancelled) {
      ps_end_utt(decoder);
      break;
    }
    if (next == SphinxRequest::Next::Ended) {
      // Empty input with the last flag drains the samples the converter still holds; at 16000 Hz
      // there are none.
      const auto& tail = resampler.convert({}, true);
      if (!tail.empty()) ps_process_raw(decoder, tail.data(), tail.size(), FALSE, FALSE);
      ps_end_utt(decoder);
      // The final result is sent even when its text is empty, so the receiver learns that the
      // utterance is over.
      handler(RecognitionResult{format_hypothesis(joined(finished, raw_hypothesis(decoder))), true}, std::nullopt);
      break;
    }
    const auto& pcm = resampler.convert(chunk, false);
    if (pcm.empty()) continue;
    ps_process_raw(decoder, pcm.data(), pcm.size(), FALSE, FALSE);
    const bool in_speech = ps_get_in_speech(decoder) != 0;
    if (in_speech) heard = stretch_heard = true;
    // A stretch that has only just begun has no words yet; until it has, the text shown stays as it was
    // rather than turning into the finished stretches' final text, which would count as a change.
    std::string current = raw_hypothesis(decoder);
    if (!current.empty()) {
      std::string text = format_hypothesis(joined(finished, current));
      if (text != last) {
        last = text;
        handler(RecognitionResult{text, false}, std::nullopt);
      }
    }
    // Ending the stretch settles its text, and a new one begins before the next chunk is taken, so
    // no audio is skipped. With "hello world" finished and "how are" current, the text shown is
    // "Hello world how are".
    if (stretch_heard && !in_speech) {
      ps_end_utt(decoder);
      finished = joined(finished, raw_hypothesis(decoder));
      ps_start_utt(decoder);
      stretch_heard = false;
    }
    if (!heard && current.empty()) {
      // Silence is measured in decoded samples and not by the clock, so a stalled input does not
      // count: 1600 samples add 0.1 s, and 80000 reach the 5 s limit.
      silent_seconds += static_cast<double>(pcm.size()) / kDecoderRate;
      if (silent_seconds >= kNoSpeechSeconds) {
        ps_end_utt(decoder);
        handler(std::nullopt, RecognitionError{kAssistantErrorDomain, kNoSpeechErrorCode, "No speech detected"});
        break;
      }
    }
  }
  // The decoder is released before the request is marked done, so whoever waits for the end finds
  // it free.
  use.unlock();
  request->finished();
}

class SphinxRecognizer final : public Recognizer {
 public:
  // Says that the decoder is loaded, not that it is idle; a new utterance waits for its turn in
  // recognise.
  bool available() override { return shared_decoder().decoder != nullptr; }
  std::shared_ptr<RecognitionRequest> make_request(const AudioFormat& format) override {
    return std::make_shared<SphinxRequest>(format);
  }
  std::shared_ptr<RecognitionTask> start_task(std::shared_ptr<RecognitionRequest> request,
                                              ResultHandler handler) override {
    // The cast is unchecked, so the request must come from this recognizer's make_request. The
    // detached thread shares ownership of it and can outlive both recognizer and task.
    auto sphinx = std::static_pointer_cast<SphinxRequest>(request);
    std::thread(recognise, sphinx, std::move(handler)).detach();
    return std::make_shared<SphinxTask>(sphinx);
  }
};

}  // namespace

std::filesystem::path speech_model_dir() {
  if (const char* dir = std::getenv("MORVO_SPEECH_MODEL_DIR"); dir && *dir) return dir;
  return MORVO_POCKETSPHINX_MODELDIR;
}

bool load_decoder() {
  Decoder& shared = shared_decoder();
  // Held through the whole load, so a second caller waits and then gets the same answer.
  std::lock_guard lock(shared.load_mutex);
  if (shared.tried) return shared.decoder != nullptr;
  shared.tried = true;
  auto model = speech_model_dir() / "en-us";
  auto hmm = model / "en-us", lm = model / "en-us.lm.bin", dict = model / "cmudict-en-us.dict";
  std::error_code ignored;
  // The error code overloads treat an unreadable path as missing instead of throwing.
  if (!std::filesystem::is_directory(hmm, ignored) || !std::filesystem::exists(lm, ignored) ||
      !std::filesystem::exists(dict, ignored)) {
    return false;
  }
  err_set_logfp(nullptr);
  cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-lm", lm.c_str(), "-dict",
                                 dict.c_str(), "-logfn", "/dev/null", nullptr);
  if (!config) return false;
  shared.decoder = ps_init(config);
  // ps_init keeps its own reference to the configuration, so this one is released whether or not
  // it succeeded.
  cmd_ln_free_r(config);
  return shared.decoder != nullptr;
}

// For example, "  hello   world " becomes "Hello world", and a blank hypothesis gives an empty
// string.
std::string format_hypothesis(const std::string& hypothesis) {
  std::string text;
  std::size_t at = 0;
  while (at < hypothesis.size()) {
    std::size_t start = hypothesis.find_first_not_of(" \t\n", at);
    if (start == std::string::npos) break;
    std::size_t end = hypothesis.find_first_of(" \t\n", start);
    if (end == std::string::npos) end = hypothesis.size();
    if (!text.empty()) text += ' ';
    text.append(hypothesis, start, end - start);
    at = end;
  }
  // toupper is undefined for negative values, which a plain char can hold, hence the cast.
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}

std::shared_ptr<Recognizer> make_pocketsphinx_recognizer() {
  if (!load_decoder()) return nullptr;
  return std::make_shared<SphinxRecognizer>();
}

bool wait_until_decoded(RecognitionRequest& request, std::chrono::milliseconds timeout) {
  return static_cast<SphinxRequest&>(request).wait_decoded(timeout);
}

}  // namespace morvo::speech
