/*
 * Turns base64 into bytes and page text into one JSON string, keeping no state between calls. The
 * input is decoded first; append_page then gathers the trimmed pages in one UTF-16 string, cut
 * shortens it and json_string writes it as UTF-8. Lengths are UTF-16 code units up to that last
 * step, which is why cutting has to mind surrogate pairs.
 */
#include "pdf_text_rules.hpp"

#include <array>
#include <cstdint>

namespace pdfreader {

namespace {

// Built at compile time. -1 marks a character outside the alphabet, since 0 is the value of "A".
constexpr std::array<std::int8_t, 256> kBase64Values = [] {
  std::array<std::int8_t, 256> values{};
  values.fill(-1);
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i) values[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  return values;
}();

// White space as the page text is trimmed: Unicode's white space and line separators.
bool is_space(char16_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000 || c == 0xFEFF;
}

bool is_high_surrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Expects a code point up to 0x10FFFF that is no surrogate, which json_string sees to. U+20AC
// takes the three-byte branch and gives E2 82 AC.
void put_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
  // Empty text passes this test and decodes to an empty string, not to nullopt.
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int values[4];
    int padding = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + k];
      // "=" counts as padding only in the last two places of the final group; anywhere else the
      // table answers -1 and the text is refused.
      if (c == '=' && last && k >= 2) {
        values[k] = 0;
        ++padding;
        continue;
      }
      if (padding > 0) return std::nullopt;  // data after padding
      values[k] = kBase64Values[static_cast<unsigned char>(c)];
      if (values[k] < 0) return std::nullopt;
    }
    // Four 6-bit values make 24 bits. "TQ==" gives 19 and 16, so the group is 0x4D0000; with two
    // paddings only 0x4D, "M", is kept.
    const std::uint32_t group = (values[0] << 18) | (values[1] << 12) | (values[2] << 6) | values[3];
    out += static_cast<char>(group >> 16);
    if (padding < 2) out += static_cast<char>((group >> 8) & 0xFF);
    if (padding < 1) out += static_cast<char>(group & 0xFF);
  }
  return out;
}

void append_page(std::u16string& text, std::u16string_view page) {
  std::size_t begin = 0, end = page.size();
  while (begin < end && is_space(page[begin])) ++begin;
  while (end > begin && is_space(page[end - 1])) --end;
  // A blank page adds no separator either, so it leaves no gap between its neighbours.
  if (begin == end) return;
  if (!text.empty()) text += u"\n\n";
  text.append(page.substr(begin, end - begin));
}

std::u16string_view cut(std::u16string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t keep = limit;
  // The text is longer than limit here, so text[keep] exists. With limit 3 and a pair at 2 and 3,
  // keep becomes 2 and the whole pair goes.
  if (keep > 0 && is_high_surrogate(text[keep - 1]) && is_low_surrogate(text[keep])) --keep;
  return text.substr(0, keep);
}

std::string json_string(std::u16string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    // Each continue goes on to the next character of the loop; break leads to the code below the
    // switch.
    switch (c) {
      case u'"': out += "\\\""; continue;
      case u'\\': out += "\\\\"; continue;
      case u'\n': out += "\\n"; continue;
      case u'\r': out += "\\r"; continue;
      case u'\t': out += "\\t"; continue;
      case u'\b': out += "\\b"; continue;
      case u'\f': out += "\\f"; continue;
      default: break;
    }
    if (c < 0x20) {
      static const char* hex = "0123456789abcdef";
      out += "\\u00";
      out += hex[c >> 4];
      out += hex[c & 0xF];
    } else if (is_high_surrogate(c) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
      // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra step of i skips the
      // second half.
      put_utf8(out, 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (is_high_surrogate(c) || is_low_surrogate(c)) {
      put_utf8(out, 0xFFFD);
    } else {
      put_utf8(out, c);
    }
  }
  out += '"';
  return out;
}

}  // namespace pdfreader
