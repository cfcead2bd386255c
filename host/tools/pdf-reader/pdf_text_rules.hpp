#pragma once
// The PDF reader's text rules, kept apart from poppler so they can be tested on their own: strict base64,
// page joins, the character cap and the JSON string it prints.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pdfreader {

inline constexpr std::size_t kTextLimit = 40000;  // UTF-16 code units

// Standard base64 with "=" padding; any other character (a line break included) makes it unreadable.
std::optional<std::string> decode_base64(std::string_view text);

// Trims the page's white space at both ends and, when something is left, appends it to the text after a
// blank line (none before the first).
void append_page(std::u16string& text, std::u16string_view page);

// At most `limit` code units, one less when the last would be the first half of a surrogate pair.
std::u16string_view cut(std::u16string_view text, std::size_t limit);

// A JSON string literal in UTF-8; a lone surrogate becomes U+FFFD.
std::string json_string(std::u16string_view text);

}  // namespace pdfreader
