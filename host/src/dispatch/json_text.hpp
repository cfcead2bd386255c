#pragma once
// Writing values as JSON text for the page. Answers can carry tens of megabytes of stored text (a heavy
// user's chats at start), and the JSON library's writer decodes every byte of every string on its own; this
// one copies runs of plain bytes whole. Its output is byte for byte the library's compact output with
// bytes that are not UTF-8 replaced.
#include "dispatch/host_app.hpp"

#include <string>

namespace morvo {

std::string json_text(const json& value);

}  // namespace morvo
