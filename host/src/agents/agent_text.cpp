/*
 * Trims, cuts and counts UTF-8 text by code points. Each function finds character boundaries from
 * the lead and continuation bytes, so the input must already be valid UTF-8.
 */
#include "agents/agent_text.hpp"
#include "text/utf8.hpp"

#include <cstdint>

namespace morvo::agents {

namespace {

std::uint32_t code_point(std::string_view text, std::size_t at, std::size_t& length) {
  const auto lead = static_cast<unsigned char>(text[at]);
  length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (at + length > text.size()) length = text.size() - at;
  // The shift drops the length bits of the lead byte. For E2 80 89 the length is 3, the mask 0x0F
  // leaves 2, and the loop gives 0x80, then 0x2009.
  std::uint32_t value = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) value = (value << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  return value;
}

bool white_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::string trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t length = 0;
    if (!white_space(code_point(text, begin, length))) break;
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Steps back over continuation bytes to the lead byte, since code_point can only decode from
    // there.
    std::size_t start = end - 1;
    while (start > begin && utf8::is_continuation(static_cast<unsigned char>(text[start]))) --start;
    std::size_t length = 0;
    if (!white_space(code_point(text, start, length))) break;
    end = start;
  }
  return std::string(text.substr(begin, end - begin));
}

std::string first_characters(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Cuts where character count + 1 begins. For "aéb" and 2, "b" at byte 3 meets seen == 2, so
    // the first 3 bytes are returned.
    if (!utf8::is_continuation(static_cast<unsigned char>(text[i])) && seen++ == count) return std::string(text.substr(0, i));
  }
  return std::string(text);
}

std::size_t character_count(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) count += utf8::is_continuation(static_cast<unsigned char>(c)) ? 0 : 1;
  return count;
}

}  // namespace morvo::agents
