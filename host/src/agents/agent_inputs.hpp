#pragma once
// The checks on a tool's input that come before any command line is built. Each reader takes one key of
// the input object and answers the text to pass on or the error text naming that key.
#include "dispatch/commands.hpp"

#include <string>
#include <string_view>

namespace morvo::agents {

// A short word: trimmed, not empty, at most 200 bytes, not starting with "-", no control characters.
Result<std::string> plain_text(const json& input, std::string_view key);

// Text given by the model to type or set: up to 10,000 bytes, unchanged, may be empty.
Result<std::string> free_text(const json& input, std::string_view key);

// A ref from the latest snapshot: "@" then letters, digits, "-", ":" or "_", 2 to 64 bytes in all.
Result<std::string> element_ref(const json& input);

// A full http or https address, trimmed.
Result<std::string> web_address(const json& input);

}  // namespace morvo::agents
