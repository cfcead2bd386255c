#include "dispatch/call_json.hpp"

#include <optional>

namespace morvo {

std::expected<json, std::string> parse_call_json(std::string_view text) {
  bool too_deep = false;
  // The parser itself keeps its own stack (no recursion); refusing at the first opening bracket past the
  // bound keeps the value it builds shallow, and the rest of the text is only scanned.
  json::parser_callback_t bound = [&too_deep](int depth, json::parse_event_t event, json&) {
    if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
        depth >= kMaxCallNesting) {
      too_deep = true;
      return false;
    }
    return !too_deep;
  };
  json value = json::parse(text, bound, false);
  if (too_deep) {
    return std::unexpected("call refused: its JSON is nested deeper than " + std::to_string(kMaxCallNesting) +
                           " levels");
  }
  if (value.is_discarded()) return std::unexpected(std::string("call refused: it is not valid JSON"));
  return value;
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of a "\uXXXX" escape starting at text[at], if there is one.
std::optional<unsigned> escape_at(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
  unsigned unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    int digit = hex_value(text[i]);
    if (digit < 0) return std::nullopt;
    unit = unit * 16 + static_cast<unsigned>(digit);
  }
  return unit;
}

// The length of the well-formed UTF-8 sequence at text[at], or 0.
std::size_t utf8_length(std::string_view text, std::size_t at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
  }
  if (length == 3) {
    unsigned point = ((lead & 0x0Fu) << 12) | ((byte(at + 1) & 0x3Fu) << 6);
    if (point < 0x800 || (point >= 0xD800 && point <= 0xDFFF)) return 0;  // overlong or a surrogate
  }
  if (length == 2 && lead < 0xC2) return 0;
  if (length == 4 && (lead > 0xF4 || (lead == 0xF0 && byte(at + 1) < 0x90) || (lead == 0xF4 && byte(at + 1) > 0x8F))) return 0;
  return length;
}

}  // namespace

json refused_call_id(std::string_view text) {
  std::string mended;
  mended.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    if (auto unit = escape_at(text, at)) {
      auto next = escape_at(text, at + 6);
      bool high = *unit >= 0xD800 && *unit <= 0xDBFF, low = *unit >= 0xDC00 && *unit <= 0xDFFF;
      if (high && next && *next >= 0xDC00 && *next <= 0xDFFF) {
        mended.append(text.substr(at, 12));
        at += 12;
      } else {
        mended.append(high || low ? "\\ufffd" : text.substr(at, 6));
        at += 6;
      }
    } else if (text[at] == '\\' && at + 1 < text.size()) {
      mended.append(text.substr(at, 2));  // another escape, kept whole so its backslash is not read again
      at += 2;
    } else if (std::size_t length = utf8_length(text, at)) {
      mended.append(text.substr(at, length));
      at += length;
    } else {
      mended.append("\xEF\xBF\xBD");
      at += 1;
    }
  }
  auto value = parse_call_json(mended);
  if (!value || !value->is_object() || !value->contains("id")) return nullptr;
  return (*value)["id"];
}

}  // namespace morvo
