#include "dispatch/json_text.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace morvo {

namespace {

// Bytes a JSON string can't hold as they are: quote, backslash and the control characters.
constexpr std::array<bool, 256> kEscaped = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = true;
  table['"'] = true;
  table['\\'] = true;
  return table;
}();

// Length of the well-formed UTF-8 sequence starting at text[i] (whose first byte is 0x80 or above), or 0
// when it is not one: no overlong forms, no surrogates, nothing past U+10FFFF.
std::size_t utf8_sequence(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t at) -> unsigned { return at < text.size() ? static_cast<unsigned char>(text[at]) : 0u; };
  const auto in = [](unsigned value, unsigned low, unsigned high) { return value >= low && value <= high; };
  const unsigned lead = byte(i);
  if (in(lead, 0xC2, 0xDF)) return in(byte(i + 1), 0x80, 0xBF) ? 2 : 0;
  if (in(lead, 0xE0, 0xEF)) {
    const unsigned low = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned high = lead == 0xED ? 0x9F : 0xBF;
    return in(byte(i + 1), low, high) && in(byte(i + 2), 0x80, 0xBF) ? 3 : 0;
  }
  if (in(lead, 0xF0, 0xF4)) {
    const unsigned low = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned high = lead == 0xF4 ? 0x8F : 0xBF;
    return in(byte(i + 1), low, high) && in(byte(i + 2), 0x80, 0xBF) && in(byte(i + 3), 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

// True when any of the eight bytes in `word` is not plain ASCII text: 0x80 or above, a control character,
// a quote or a backslash (the usual bit tricks for finding a byte in a word).
bool needs_a_look(std::uint64_t word) {
  constexpr std::uint64_t ones = 0x0101010101010101ull;
  constexpr std::uint64_t highs = 0x8080808080808080ull;
  const auto has_zero = [](std::uint64_t x) { return (x - ones) & ~x & highs; };
  const std::uint64_t control = (word - ones * 0x20) & ~word & highs;
  return ((word & highs) | control | has_zero(word ^ (ones * '"')) | has_zero(word ^ (ones * '\\'))) != 0;
}

void write_string(std::string& out, std::string_view text) {
  const std::size_t start = out.size();
  out.push_back('"');
  std::size_t plain = 0;  // start of the run of bytes not yet copied
  for (std::size_t i = 0; i < text.size();) {
    if (i + 8 <= text.size()) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + i, 8);
      if (!needs_a_look(word)) {
        i += 8;
        continue;
      }
    }
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80 && !kEscaped[c]) {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      if (const std::size_t length = utf8_sequence(text, i)) {
        i += length;
        continue;
      }
      // Not UTF-8: the library's own replacement decides what each broken sequence becomes.
      out.resize(start);
      out += json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace);
      return;
    }
    out.append(text.substr(plain, i - plain));
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: {
        static constexpr char kHex[] = "0123456789abcdef";
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
      }
    }
    plain = ++i;
  }
  out.append(text.substr(plain));
  out.push_back('"');
}

void write_value(std::string& out, const json& value) {
  switch (value.type()) {
    case json::value_t::string:
      write_string(out, value.get_ref<const std::string&>());
      return;
    case json::value_t::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [key, item] : value.items()) {
        if (!first) out.push_back(',');
        first = false;
        write_string(out, key);
        out.push_back(':');
        write_value(out, item);
      }
      out.push_back('}');
      return;
    }
    case json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& item : value) {
        if (!first) out.push_back(',');
        first = false;
        write_value(out, item);
      }
      out.push_back(']');
      return;
    }
    default:
      // Numbers, booleans, null and binary values: short, and written as the library writes them.
      out += value.dump(-1, ' ', false, json::error_handler_t::replace);
  }
}

// About how long the text will be: its strings' bytes and a little for the rest. Growing a string of tens
// of megabytes by doubling copies it several times over, each copy touching fresh pages.
std::size_t rough_length(const json& value) {
  switch (value.type()) {
    case json::value_t::string:
      return value.get_ref<const std::string&>().size() + 2;
    case json::value_t::object: {
      std::size_t total = 2;
      for (const auto& [key, item] : value.items()) total += key.size() + 4 + rough_length(item);
      return total;
    }
    case json::value_t::array: {
      std::size_t total = 2;
      for (const auto& item : value) total += 1 + rough_length(item);
      return total;
    }
    default:
      return 24;
  }
}

}  // namespace

std::string json_text(const json& value) {
  std::string out;
  const std::size_t rough = rough_length(value);
  out.reserve(rough + rough / 32);
  write_value(out, value);
  return out;
}

}  // namespace morvo
