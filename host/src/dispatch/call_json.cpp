#include "dispatch/call_json.hpp"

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

}  // namespace morvo
