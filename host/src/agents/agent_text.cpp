#include "agents/agent_text.hpp"

#include <cstdint>

namespace morvo::agents {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the well-formed sequence at `at`, or 0 when none starts there. `prefix` then tells how
// many bytes form the longest start of a well-formed sequence (at least one), which is replaced as one.
std::size_t sequence_at(std::string_view bytes, std::size_t at, std::size_t& prefix) {
  const auto byte = [&](std::size_t i) -> int {
    return at + i < bytes.size() ? static_cast<unsigned char>(bytes[at + i]) : -1;
  };
  const int lead = byte(0);
  prefix = 1;
  if (lead < 0x80) return 1;
  int length = 0;
  int low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  for (int i = 1; i < length; ++i) {
    const int next = byte(static_cast<std::size_t>(i));
    const bool fits = i == 1 ? next >= low && next <= high : next >= 0 && continuation(static_cast<unsigned char>(next));
    if (!fits) return 0;
    prefix = static_cast<std::size_t>(i) + 1;
  }
  return static_cast<std::size_t>(length);
}

std::uint32_t code_point(std::string_view text, std::size_t at, std::size_t& length) {
  const auto lead = static_cast<unsigned char>(text[at]);
  length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (at + length > text.size()) length = text.size() - at;
  std::uint32_t value = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) value = (value << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  return value;
}

bool white_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::string decode_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t prefix = 1;
    const std::size_t length = sequence_at(bytes, at, prefix);
    if (length > 0) {
      out.append(bytes.substr(at, length));
      at += length;
    } else {
      out.append(kReplacement);
      at += prefix;
    }
  }
  return out;
}

std::string trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t length = 0;
    if (!white_space(code_point(text, begin, length))) break;
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && continuation(static_cast<unsigned char>(text[start]))) --start;
    std::size_t length = 0;
    if (!white_space(code_point(text, start, length))) break;
    end = start;
  }
  return std::string(text.substr(begin, end - begin));
}

std::string first_characters(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!continuation(static_cast<unsigned char>(text[i])) && seen++ == count) return std::string(text.substr(0, i));
  }
  return std::string(text);
}

std::size_t character_count(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) count += continuation(static_cast<unsigned char>(c)) ? 0 : 1;
  return count;
}

}  // namespace morvo::agents
