#include "speech/speech_bridge.hpp"

#include "dispatch/commands.hpp"
#include "speech/linux_platform.hpp"
#include "speech/speech_entry.hpp"
#include "text/utf8.hpp"

#include <mutex>
#include <utility>

namespace morvo {
namespace speech {
namespace {

struct Registered {
  std::string session;
  std::shared_ptr<Channel> channel;
};

// The only lock of the bridge: held to replace, compare or empty the pair, never across a call into the
// speech class or a channel send, so the class may report from inside its entry points.
std::mutex& session_mutex() {
  static std::mutex mutex;
  return mutex;
}
std::optional<Registered>& session_slot() {
  static std::optional<Registered> slot;
  return slot;
}

}  // namespace

std::optional<std::string> nul_error(std::string_view text) {
  auto at = text.find('\0');
  if (at == std::string_view::npos) return std::nullopt;
  return "nul byte found in provided data at position: " + std::to_string(at);
}

void on_event(const char* session, const char* kind, const char* text, double level) {
  std::shared_ptr<Channel> channel;
  {
    std::lock_guard lock(session_mutex());
    auto& slot = session_slot();
    if (!slot || slot->session != (session ? session : "")) return;
    channel = slot->channel;
  }
  if (!channel) return;
  json event = json::object();
  // Speech events have always replaced each bad byte on its own, unlike the agents' output.
  event["kind"] = utf8::repair(kind ? kind : "", utf8::Replace::EachByte);
  event["text"] = utf8::repair(text ? text : "", utf8::Replace::EachByte);
  event["level"] = level;
  try {
    channel->send(event);
  } catch (...) {
    // The page has gone or dropped the channel; the session goes on until it is stopped or replaced.
  }
}

std::optional<std::string> registered_session() {
  std::lock_guard lock(session_mutex());
  if (!session_slot()) return std::nullopt;
  return session_slot()->session;
}

}  // namespace speech

// Both commands run on the main thread (the command table says so), which is where the class must be
// called: the work runs at once, so the class has been started or controlled when the command answers.
Result<Unit> speech_start(HostApp& app, const std::string& session, const std::string& voice,
                          std::shared_ptr<Channel> events) {
  if (auto error = speech::nul_error(session)) return std::unexpected(*error);
  if (auto error = speech::nul_error(voice)) return std::unexpected(*error);
  speech::use_machine_platform(app);
  {
    std::lock_guard lock(speech::session_mutex());
    // Replacing the pair releases the earlier session's channel.
    speech::session_slot() = speech::Registered{session, std::move(events)};
  }
  vuri_speech_start(session.c_str(), voice.c_str(), &speech::on_event);
  return Unit{};
}

Result<Unit> speech_control(HostApp& app, const std::string& session, const std::string& action,
                            const std::string& text) {
  if (auto error = speech::nul_error(session)) return std::unexpected(*error);
  if (auto error = speech::nul_error(action)) return std::unexpected(*error);
  std::string spoken;
  spoken.reserve(text.size());
  for (char c : text) {
    if (c != '\0') spoken += c;
  }
  speech::use_machine_platform(app);
  vuri_speech_control(session.c_str(), action.c_str(), spoken.c_str());
  if (action == "stop") {
    std::lock_guard lock(speech::session_mutex());
    if (speech::session_slot() && speech::session_slot()->session == session) speech::session_slot().reset();
  }
  return Unit{};
}

}  // namespace morvo
