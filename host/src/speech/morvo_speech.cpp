/*
 * Runs one speech session at a time as a loop of turns: listen, collect partial text, wait for a
 * pause, report the transcript. start makes a session active and asks for access, and the granted
 * answers lead to listen. Audio and recognition callbacks arrive on other threads and are posted
 * to the main queue, where on_result and the timers drive the turn. Stale work is recognised in
 * two ways: request_ identifies the current recognition and revision_ the latest change of text. A
 * reported transcript leaves the session idle until the page sends "listen".
 */
#include "speech/morvo_speech.hpp"

#include "speech/speech_level.hpp"
#include "speech/voice_choice.hpp"

#include <nlohmann/json.hpp>

namespace morvo::speech {
namespace {

// Being held here is what makes a session active. emit and listen compare against it, so a
// replaced session falls silent even while pending callbacks keep it alive.
std::shared_ptr<MorvoSpeech>& active_object() {
  static std::shared_ptr<MorvoSpeech> active;
  return active;
}

std::string voices_json(const std::vector<Voice>& voices) {
  auto list = nlohmann::ordered_json::array();
  for (const auto& voice : voices) {
    list.push_back({{"id", voice.id}, {"name", voice.name}, {"language", voice.language}});
  }
  // Invalid UTF-8 in a voice name is replaced, since dump would otherwise throw.
  return list.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

MorvoSpeech::MorvoSpeech(SpeechPlatform& platform, std::string session_id)
    : platform_(platform), session_id_(std::move(session_id)) {}

std::shared_ptr<MorvoSpeech> MorvoSpeech::active_session() { return active_object(); }

void MorvoSpeech::start(SpeechPlatform& platform, const std::string& session, const std::string& voice,
                        EventCallback callback) {
  // The old session must release the microphone and the decoder before the new one asks for them.
  if (auto previous = active_object()) {
    previous->cancel_recognition();
    previous->stop_speaking();
  }
  auto speech = std::make_shared<MorvoSpeech>(platform, session);
  auto voices = platform.voices();
  speech->voice_ = choose_voice(voices, voice, platform.locale());
  speech->callback_ = callback;
  // This has to come before the first emit, which drops events from a session that is not active.
  active_object() = speech;
  speech->emit("voices", voices_json(voices));
  speech->authorize();
}

void MorvoSpeech::control(const std::string& session, const std::string& action, const std::string& text) {
  auto speech = active_object();
  if (!speech || speech->session_id_ != session) return;
  if (action == "stop") {
    // Deactivating first means nothing raised during the teardown reaches the page. The local
    // pointer keeps the object alive until both calls return.
    active_object().reset();
    speech->cancel_recognition();
    speech->stop_speaking();
  } else if (action == "mute") {
    speech->muted_ = true;
    speech->cancel_recognition();
  } else if (action == "unmute") {
    // Unmuting only lifts the block; capture resumes with the next "listen".
    speech->muted_ = false;
  } else if (action == "listen") {
    speech->listen();
  } else if (action == "speak") {
    speech->speak(text);
  }
}

bool MorvoSpeech::is_active() const { return active_object().get() == this; }

void MorvoSpeech::emit(const char* kind, const std::string& text, double level) {
  if (!is_active() || callback_ == nullptr) return;
  // The strings are lent for the duration of the call, so the callback must copy what it wants to
  // keep.
  callback_(session_id_.c_str(), kind, text.c_str(), level);
}

void MorvoSpeech::authorize() {
  auto self = shared_from_this();
  platform_.request_speech_access([self](bool granted) {
    // The session may have been stopped or replaced while the answer was pending, so both answers
    // check again before touching the recognizer or microphone.
    if (!self->is_active()) return;
    if (!granted) {
      self->emit("error", kSpeechDeniedText);
      return;
    }
    self->recognizer_ = self->platform_.make_recognizer(self->platform_.locale());
    if (!self->recognizer_) {
      self->emit("error", kLanguageUnavailableText);
      return;
    }
    self->platform_.request_microphone_access([self](bool microphone) {
      if (!self->is_active()) return;
      if (!microphone) {
        self->emit("error", kMicrophoneDeniedText);
        return;
      }
      self->listen();
    });
  });
}

void MorvoSpeech::stop_capture() {
  if (!engine_) return;
  engine_->stop();
  engine_.reset();
}

// Returns the session to idle from any point of a turn. Clearing request_ makes late results fail
// the identity check in on_result, and raising revision_ disarms pending silence and grace timers.
// The task is cancelled last, when no state refers to it any more.
void MorvoSpeech::cancel_recognition() {
  stop_capture();
  auto task = std::move(task_);
  task_.reset();
  request_.reset();
  transcript_.clear();
  finishing_ = false;
  ++revision_;
  if (task) task->cancel();
}

void MorvoSpeech::stop_speaking() {
  if (synthesizer_) synthesizer_->stop_now();
}

void MorvoSpeech::finish_turn() {
  // The text is copied first because cancel_recognition clears transcript_.
  std::string text = transcript_;
  cancel_recognition();
  if (!text.empty()) {
    emit("transcript", text);
  } else {
    listen();
  }
}

// Runs when a silence timer expires and acts only if no newer text came. With changes at 0 ms and
// 600 ms, the timer at 1100 ms finds an old revision and does nothing; the one at 1700 ms ends the
// audio.
void MorvoSpeech::end_audio_after_silence(std::size_t revision) {
  if (revision_ != revision || finishing_ || !request_) return;
  finishing_ = true;
  stop_capture();
  request_->end_audio();
  auto self = shared_from_this();
  // The turn ends with the final result or after this grace period, whichever is first. Text
  // arriving meanwhile does not raise revision_ because finishing_ is set, so the timer stays
  // valid; a final result raises it through finish_turn and disarms the timer.
  platform_.main().post_after(kFinishGrace, [self, revision] {
    if (self->revision_ == revision) self->finish_turn();
  });
}

void MorvoSpeech::listen() {
  // A request_ that is still set means a turn is already running, so repeated calls are harmless
  // and cannot open a second input.
  if (!is_active() || muted_ || request_ || !recognizer_) return;
  if (!recognizer_->available()) {
    emit("error", kRecognizerBusyText);
    return;
  }
  auto engine = platform_.make_input();
  auto format = engine->format();
  if (!format) {
    emit("error", format.error().empty() ? std::string(kNoMicrophoneText) : format.error());
    return;
  }
  if (format->channels == 0 || format->sample_rate <= 0) {
    emit("error", kNoMicrophoneText);
    return;
  }
  auto request = recognizer_->make_request(*format);
  request_ = request;
  engine_ = std::move(engine);
  transcript_.clear();

  std::weak_ptr<MorvoSpeech> weak_self = weak_from_this();
  std::weak_ptr<RecognitionRequest> weak_request = request;
  MainQueue& main = platform_.main();
  // The tap runs on the input's thread, so it touches only the request and its own meter and posts
  // the level. It owns the request strongly, while the posted closures hold weak pointers and do
  // not prolong a finished turn.
  engine_->install_tap([request, weak_self, weak_request, &main, meter = LevelMeter(format->sample_rate)](
                           const AudioBuffer& buffer) mutable {
    request->append(buffer);
    auto level = meter.feed(buffer);
    if (!level) return;
    main.post([weak_self, weak_request, level = *level] {
      auto self = weak_self.lock();
      auto current = weak_request.lock();
      // Levels queued before the turn ended or moved on to finishing are dropped here.
      if (!self || !current || self->request_ != current || self->finishing_) return;
      self->emit("level", {}, level);
    });
  });

  task_ = recognizer_->start_task(request, [weak_self, weak_request, &main](std::optional<RecognitionResult> result,
                                                                           std::optional<RecognitionError> error) {
    main.post([weak_self, weak_request, result = std::move(result), error = std::move(error)] {
      auto self = weak_self.lock();
      auto current = weak_request.lock();
      if (!self || !current) return;
      self->on_result(current, result, error);
    });
  });

  auto started = engine_->start();
  if (started) {
    emit("listening");
  } else {
    // Without this, request_ would stay set and block every later listen.
    cancel_recognition();
    emit("error", started.error().empty() ? std::string(kMicrophoneStartText) : started.error());
  }
}

void MorvoSpeech::on_result(const std::shared_ptr<RecognitionRequest>& request,
                            const std::optional<RecognitionResult>& result,
                            const std::optional<RecognitionError>& error) {
  if (request != request_) return;
  const std::string text = result ? result->text : std::string();
  // Only changed text restarts the silence timer; a decoder repeating the same words does not
  // postpone the end of the turn.
  if (!text.empty() && text != transcript_) {
    transcript_ = text;
    emit("partial", text);
    if (!finishing_) {
      std::size_t revision = ++revision_;
      auto self = shared_from_this();
      platform_.main().post_after(kSilenceBeforeEnd, [self, revision] { self->end_audio_after_silence(revision); });
    }
  }
  if (result && result->is_final) {
    finish_turn();
    return;
  }
  if (!error) return;
  // Words already heard are worth more than the error, so they are delivered as the transcript.
  if (!transcript_.empty()) {
    finish_turn();
    return;
  }
  cancel_recognition();
  // Silence is not reported to the page. Listening restarts after a short delay, and listen itself
  // checks whether the session was muted or stopped in between.
  if (error->domain == kAssistantErrorDomain && error->code == kNoSpeechErrorCode) {
    auto self = shared_from_this();
    platform_.main().post_after(kNoSpeechRestart, [self] { self->listen(); });
    return;
  }
  emit("error", error->message);
}

void MorvoSpeech::speak(const std::string& text) {
  // The synthesizer is created on first use and kept for the session, so stop_speaking has nothing
  // to do before that.
  if (!synthesizer_) synthesizer_ = platform_.make_synthesizer();
  std::weak_ptr<MorvoSpeech> weak_self = weak_from_this();
  MainQueue& main = platform_.main();
  synthesizer_->speak(text, voice_, [weak_self, &main] {
    main.post([weak_self] {
      if (auto self = weak_self.lock()) self->emit("spoken");
    });
  });
}

}  // namespace morvo::speech
