/*
 * Records from the sound server's default source and hands out buffers of a fixed number of
 * frames. The calls go in order: format connects and learns the source and its sample format,
 * install_tap sets the receiver, start records in that format, and stop ends it. PulseAudio runs
 * its callbacks on a thread of its own, and the loop's lock guards what they share with the
 * caller. Waiting calls sleep on the loop until a callback signals it.
 */
#include "speech/pulse_input.hpp"

#include "speech/morvo_speech.hpp"

#include <pulse/pulseaudio.h>

#include <string>
#include <vector>

namespace morvo::speech {
namespace {

class PulseInput final : public AudioInput {
 public:
  // The order matters: the stream goes first, then the context under the lock. The lock is
  // released before the loop is stopped, because stopping waits for the loop's thread, which needs
  // that lock to finish.
  ~PulseInput() override {
    stop();
    if (loop_) {
      pa_threaded_mainloop_lock(loop_);
      if (context_) {
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
      }
      pa_threaded_mainloop_unlock(loop_);
      pa_threaded_mainloop_stop(loop_);
      pa_threaded_mainloop_free(loop_);
    }
  }

  // The default source is looked up on each call, so a change of microphone is picked up by the
  // next turn. If the source's details cannot be read, the format keeps zero channels, which
  // listen and start both refuse.
  std::expected<AudioFormat, std::string> format() override {
    if (!connect()) return std::unexpected(connect_error_);
    pa_threaded_mainloop_lock(loop_);
    source_.clear();
    format_ = {};
    answered_ = false;
    // The lock is held from the request to the wait, which releases it while sleeping, so the
    // answer cannot slip in between. When no operation could be created no callback will come, and
    // answered_ is set here to avoid waiting for it.
    if (auto* op = pa_context_get_server_info(context_, on_server_info, this)) pa_operation_unref(op); else answered_ = true;
    while (!answered_) pa_threaded_mainloop_wait(loop_);
    if (!source_.empty()) {
      answered_ = false;
      if (auto* op = pa_context_get_source_info_by_name(context_, source_.c_str(), on_source_info, this)) pa_operation_unref(op); else answered_ = true;
      while (!answered_) pa_threaded_mainloop_wait(loop_);
    }
    pa_threaded_mainloop_unlock(loop_);
    if (source_.empty()) return std::unexpected(std::string(kNoMicrophoneText));
    return format_;
  }

  void install_tap(std::function<void(const AudioBuffer&)> tap) override {
    // Once the loop exists, its thread may be reading tap_, so the exchange needs the lock; before
    // that there is no such thread.
    if (loop_) pa_threaded_mainloop_lock(loop_);
    tap_ = std::move(tap);
    if (loop_) pa_threaded_mainloop_unlock(loop_);
  }

  std::expected<void, std::string> start() override {
    // The empty error text leaves the wording to the caller; listen puts its own message in its
    // place.
    if (!loop_ || format_.channels == 0) return std::unexpected(std::string());
    pa_threaded_mainloop_lock(loop_);
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, static_cast<std::uint32_t>(format_.sample_rate),
                        static_cast<std::uint8_t>(format_.channels)};
    stream_ = pa_stream_new(context_, "Morvo AI dictation", &spec, nullptr);
    if (!stream_) {
      std::string error = pa_strerror(pa_context_errno(context_));
      pa_threaded_mainloop_unlock(loop_);
      return std::unexpected(error);
    }
    // Drops a partial chunk left from an earlier recording.
    pending_.clear();
    pa_stream_set_state_callback(stream_, on_stream_state, this);
    pa_stream_set_read_callback(stream_, on_read, this);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    // Fragment size is in bytes: with two channels a frame takes 2 × 4 = 8 bytes. Asking for one
    // tap buffer per fragment keeps delivery in step with the tap, and the latency flag lets the
    // server adjust to it.
    attr.fragsize = static_cast<std::uint32_t>(kTapFrames * sizeof(float) * format_.channels);
    std::string error;
    if (pa_stream_connect_record(stream_, source_.c_str(), &attr, PA_STREAM_ADJUST_LATENCY) < 0) {
      error = pa_strerror(pa_context_errno(context_));
    } else {
      for (;;) {
        auto state = pa_stream_get_state(stream_);
        if (state == PA_STREAM_READY) break;
        if (!PA_STREAM_IS_GOOD(state)) {
          error = pa_strerror(pa_context_errno(context_));
          break;
        }
        // A wake-up only says that something changed, so the state is read again each time round
        // until it is ready or has failed.
        pa_threaded_mainloop_wait(loop_);
      }
    }
    pa_threaded_mainloop_unlock(loop_);
    if (!error.empty()) {
      // stop takes the lock itself and clears away the half-opened stream; error was copied
      // beforehand.
      stop();
      return std::unexpected(error);
    }
    return {};
  }

  void stop() override {
    if (!loop_) return;
    pa_threaded_mainloop_lock(loop_);
    // Dropping the tap also frees what it captured, so a new one must be installed before the next
    // start.
    tap_ = nullptr;
    if (stream_) {
      // The callbacks are detached before disconnecting, so the closing stream no longer calls
      // into this object. Calling stop again finds no stream and does nothing more.
      pa_stream_set_read_callback(stream_, nullptr, nullptr);
      pa_stream_set_state_callback(stream_, nullptr, nullptr);
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
      stream_ = nullptr;
    }
    pa_threaded_mainloop_unlock(loop_);
  }

 private:
  // Connects on first use and keeps the connection for later calls. A failed attempt clears
  // context_ but keeps the running loop, so the next call can try again.
  bool connect() {
    if (context_) return true;
    if (!loop_) {
      loop_ = pa_threaded_mainloop_new();
      if (!loop_ || pa_threaded_mainloop_start(loop_) < 0) {
        connect_error_ = kNoMicrophoneText;
        return false;
      }
    }
    pa_threaded_mainloop_lock(loop_);
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Morvo AI");
    bool ready = false;
    int error = PA_ERR_CONNECTIONREFUSED;
    if (context_) {
      pa_context_set_state_callback(context_, on_context_state, this);
      // The no-autospawn flag makes a missing server an error instead of starting one.
      if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        for (;;) {
          auto state = pa_context_get_state(context_);
          if (state == PA_CONTEXT_READY) {
            ready = true;
            break;
          }
          if (!PA_CONTEXT_IS_GOOD(state)) break;
          pa_threaded_mainloop_wait(loop_);
        }
      }
      if (!ready) {
        // The error is read before the context is released, since it is stored there.
        error = pa_context_errno(context_);
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
      }
    }
    pa_threaded_mainloop_unlock(loop_);
    // Only a refusal of access is reported as denied; other failures read as having no microphone.
    if (!ready) connect_error_ = error == PA_ERR_ACCESS ? kMicrophoneDeniedText : kNoMicrophoneText;
    return ready;
  }

  static void on_context_state(pa_context*, void* self) {
    pa_threaded_mainloop_signal(static_cast<PulseInput*>(self)->loop_, 0);
  }
  static void on_stream_state(pa_stream*, void* self) {
    pa_threaded_mainloop_signal(static_cast<PulseInput*>(self)->loop_, 0);
  }
  static void on_server_info(pa_context*, const pa_server_info* info, void* data) {
    auto* self = static_cast<PulseInput*>(data);
    // Both a failed query and a server without a default source leave source_ empty, which format
    // reports as no microphone.
    if (info && info->default_source_name) self->source_ = info->default_source_name;
    self->answered_ = true;
    pa_threaded_mainloop_signal(self->loop_, 0);
  }
  static void on_source_info(pa_context*, const pa_source_info* info, int eol, void* data) {
    auto* self = static_cast<PulseInput*>(data);
    if (info) {
      self->format_.sample_rate = info->sample_spec.rate;
      self->format_.channels = info->sample_spec.channels;
    }
    // The server sends the entry first and then a closing call with eol set. Waiting ends on the
    // closing call, after the entry has been stored.
    if (eol != 0 || !info) {
      self->answered_ = true;
      pa_threaded_mainloop_signal(self->loop_, 0);
    }
  }
  // Runs with the loop's lock held, so stop() never races it.
  static void on_read(pa_stream* stream, std::size_t, void* data) {
    auto* self = static_cast<PulseInput*>(data);
    const void* bytes = nullptr;
    std::size_t size = 0;
    while (pa_stream_readable_size(stream) > 0) {
      if (pa_stream_peek(stream, &bytes, &size) < 0) return;
      if (size == 0) break;
      // A null pointer with a size is a gap in the recording. It adds no samples but must still be
      // dropped, or the same fragment would be returned again.
      if (bytes) {
        const auto* samples = static_cast<const float*>(bytes);
        self->pending_.insert(self->pending_.end(), samples, samples + size / sizeof(float));
      }
      pa_stream_drop(stream);
    }
    const std::size_t chunk = static_cast<std::size_t>(kTapFrames) * self->format_.channels;
    std::size_t used = 0;
    // Fragments need not match the tap size, so whole buffers are cut off and the rest waits. With
    // two channels and 5 × kTapFrames floats pending, two buffers go out and kTapFrames floats
    // remain.
    while (self->tap_ && self->pending_.size() - used >= chunk) {
      AudioBuffer buffer{self->pending_.data() + used, kTapFrames, self->format_.channels};
      self->tap_(buffer);
      used += chunk;
    }
    // Erased once after the loop, because the buffers point into pending_ while the tap reads
    // them.
    self->pending_.erase(self->pending_.begin(), self->pending_.begin() + static_cast<std::ptrdiff_t>(used));
  }

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  std::string connect_error_;
  std::string source_;
  AudioFormat format_;
  bool answered_ = false;
  std::function<void(const AudioBuffer&)> tap_;
  std::vector<float> pending_;
};

}  // namespace

std::unique_ptr<AudioInput> make_pulse_input() { return std::make_unique<PulseInput>(); }

}  // namespace morvo::speech
