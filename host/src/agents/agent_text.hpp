#pragma once
// Text as the agent programs' answers reach the page: decoded from bytes that may not be valid UTF-8, and
// cut by characters so that no cut lands inside one.
#include <cstddef>
#include <string>
#include <string_view>

namespace morvo::agents {

// Valid UTF-8 in, unchanged out; each maximal invalid subpart becomes U+FFFD.
std::string decode_utf8(std::string_view bytes);

// Removes white space (the Unicode White_Space set) at both ends of valid UTF-8.
std::string trim(std::string_view text);

// The first `count` characters of valid UTF-8 (all of it when shorter).
std::string first_characters(std::string_view text, std::size_t count);

// The number of characters of valid UTF-8.
std::size_t character_count(std::string_view text);

}  // namespace morvo::agents
