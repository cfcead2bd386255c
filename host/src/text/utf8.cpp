/*
 * Finds well-formed UTF-8 sequences and copies text with U+FFFD in place of what is ill-formed.
 * repair asks sequence_at at each position: a valid sequence is copied whole, and a 0 moves on by
 * one byte or by the reported prefix.
 */
#include "text/utf8.hpp"

namespace morvo::utf8 {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

std::size_t sequence_at(std::string_view bytes, std::size_t at, std::size_t& prefix) {
  const auto byte = [&](std::size_t i) -> int {
    // Reading past the end gives -1, which fits no range, so a sequence cut off by the end counts
    // as ill-formed.
    return at + i < bytes.size() ? static_cast<unsigned char>(bytes[at + i]) : -1;
  };
  const int lead = byte(0);
  prefix = 1;
  if (lead < 0) return 0;
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  int low = 0x80, high = 0xBF;  // the second byte's range: no overlong forms, surrogates or values above U+10FFFF
  // C0 and C1 could only begin overlong forms, so they are not accepted as leads.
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
  for (std::size_t i = 1; i < length; ++i) {
    const int next = byte(i);
    const bool fits = i == 1 ? next >= low && next <= high : next >= 0 && is_continuation(static_cast<unsigned char>(next));
    if (!fits) return 0;
    prefix = i + 1;
  }
  return length;
}

std::string repair(std::string_view bytes, Replace replace) {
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
      // For E2 82 41 the prefix is 2: EachSubpart writes one U+FFFD before the "A", EachByte
      // writes two.
      at += replace == Replace::EachSubpart ? prefix : 1;
    }
  }
  return out;
}

}  // namespace morvo::utf8
