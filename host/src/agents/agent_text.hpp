#pragma once
// Text as the agent programs' answers reach the page: trimmed and cut by characters so that no cut lands
// inside one (the bytes are made valid UTF-8 first, see text/utf8.hpp).
#include <cstddef>
#include <string>
#include <string_view>

namespace morvo::agents {

// Removes white space (the Unicode White_Space set) at both ends of valid UTF-8.
std::string trim(std::string_view text);

// The first `count` characters of valid UTF-8 (all of it when shorter).
std::string first_characters(std::string_view text, std::size_t count);

// The number of characters of valid UTF-8.
std::size_t character_count(std::string_view text);

}  // namespace morvo::agents
