#pragma once
// The page's side of the speech class: the one registered session whose events may reach the page, and
// the callback that turns the class's reports into SpeechEvent messages on that session's channel.
#include "dispatch/host_app.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace morvo::speech {

// The error text for the first NUL in `text`, if it has one.
std::optional<std::string> nul_error(std::string_view text);

// The callback handed to the class; main thread only.
void on_event(const char* session, const char* kind, const char* text, double level);

// The registered session id, for tests.
std::optional<std::string> registered_session();

}  // namespace morvo::speech
