#pragma once
// Checking bytes that should be UTF-8 (child programs' output, file names, the speech class's reports) and
// replacing what is not, so that every text the page receives is valid.
#include <cstddef>
#include <string>
#include <string_view>

namespace morvo::utf8 {

// A byte that continues a sequence rather than starting a character.
constexpr bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence at `at`, or 0 when none starts there. `prefix` then tells
// how many bytes form the longest start of a well-formed sequence (at least one).
std::size_t sequence_at(std::string_view bytes, std::size_t at, std::size_t& prefix);

// How much of an ill-formed stretch one U+FFFD stands for: each maximal ill-formed subpart (as Unicode
// recommends and browsers decode), or each byte.
enum class Replace { EachSubpart, EachByte };

// Valid UTF-8 in, unchanged out; what is not valid becomes U+FFFD.
std::string repair(std::string_view bytes, Replace replace = Replace::EachSubpart);

}  // namespace morvo::utf8
