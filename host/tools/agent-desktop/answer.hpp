#pragma once
// The one JSON object the agent prints per command: {ok, data} or {ok: false, error {code, message, details}}.
#include <nlohmann/json.hpp>

#include <expected>
#include <string>

namespace agent_desktop {

using json = nlohmann::json;

struct Failure {
  std::string code;
  // Without a final period: the host adds one.
  std::string message;
  json details = nullptr;
};

template <typename T>
using Outcome = std::expected<T, Failure>;

inline std::unexpected<Failure> fail(std::string code, std::string message, json details = nullptr) {
  return std::unexpected(Failure{std::move(code), std::move(message), std::move(details)});
}

// The printed answer; names read from other apps may hold bad UTF-8, which is replaced rather than fatal.
std::string answer_text(const Outcome<json>& outcome);

}  // namespace agent_desktop
