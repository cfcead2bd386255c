#pragma once
// Reading a call's JSON text as it arrives from the page or from morvo-dispatch's input. Nesting is bounded
// while the text is read: every later step (argument reading, copies, replies) walks values recursively,
// and a call nested tens of thousands of levels deep would otherwise exhaust the stack.
#include "dispatch/host_app.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace morvo {

inline constexpr int kMaxCallNesting = 256;

// The parsed value, or a sentence saying why the text was refused (not JSON, or nested too deeply).
std::expected<json, std::string> parse_call_json(std::string_view text);

// The "id" of a call whose text was refused, where it can still be read: a text that is JSON but for
// characters it cannot hold (a lone surrogate escape, bytes that are not UTF-8) is read again with those
// replaced, so the refusal can name the call. Null when no id can be read.
json refused_call_id(std::string_view text);

}  // namespace morvo
